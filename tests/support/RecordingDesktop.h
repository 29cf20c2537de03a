#pragma once

#include "ui/widgets/Desktop.h"

#include <QList>
#include <QUrl>

// A desktop that only notes what the views asked of it.
struct RecordingDesktop : Desktop {
    QList<QUrl> opened;
    QList<QUrl> revealed;
    QStringList texts;
    QList<QImage> images;
    QList<QUrl> files;
    bool accepts = true;  // what the clipboard answers

    void open(const QUrl &url) override { opened.append(url); }
    void reveal(const QUrl &file) override { revealed.append(file); }
    void copyText(const QString &text) override { texts.append(text); }
    bool copyImage(const QImage &image) override
    {
        if (!accepts || image.isNull())
            return false;
        images.append(image);
        return true;
    }
    bool copyFile(const QUrl &file) override
    {
        if (!accepts)
            return false;
        files.append(file);
        return true;
    }

    // Installs a fresh recorder as the shared desktop; removed with the returned handle.
    static std::shared_ptr<RecordingDesktop> install()
    {
        auto desktop = std::make_shared<RecordingDesktop>();
        Desktop::install(desktop);
        return desktop;
    }
};
