#pragma once

#include "ui/widgets/SymbolButton.h"

#include <QList>
#include <QUrl>
#include <functional>

class QMimeData;
class QShortcut;

// Takes pictures (and PDFs) from the clipboard: the files whose name names an
// image (or a PDF), else image data saved as a PNG in a private temporary
// folder. Also answers Strg+V while it is shown and no text field takes the
// keys. With nothing usable it beeps and shows a notice.
class ClipboardPasteButton : public SymbolButton {
    Q_OBJECT
public:
    ClipboardPasteButton(bool enabled, bool allowPDF, std::function<void(QList<QUrl>)> onPaste,
                         QWidget *parent = nullptr);

    static QString help(bool allowPDF);
    static QString emptyNotice(bool allowPDF);
    // The files the clipboard's contents give; empty when there are none.
    static QList<QUrl> filesFrom(const QMimeData *data, bool allowPDF);
    // The last notice shown (empty after a successful paste).
    const QString &notice() const { return m_notice; }

    void paste();

private:
    bool m_allowPDF;
    std::function<void(QList<QUrl>)> m_onPaste;
    QShortcut *m_shortcut;
    QString m_notice;
};
