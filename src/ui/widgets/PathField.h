#pragma once

#include "core/config/Settings.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

// A stored path shown with the home folder as "~" (elided in the middle, the
// stored text as tooltip) and a "Wählen …" button. The chooser is injectable;
// the default is the platform's folder or file dialog.
class PathField : public QWidget {
    Q_OBJECT
public:
    // Given the start folder and whether a folder is wanted, the chosen absolute path or none.
    using Chooser = std::function<std::optional<QString>(const QString &start, bool directory)>;

    PathField(QString title, Settings::Folder folder, bool chooseDirectory, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    // The stored text (possibly beginning with "~").
    QString path() const;
    QString shownText() const;
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }
    void choose();

    static QString abbreviated(const QString &path);
    static QString expanded(const QString &path);

signals:
    void pathChanged(const QString &path);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    QString m_title;
    Settings::Folder m_folder;
    bool m_directory;
    Chooser m_chooser;
    QLabel *m_text = nullptr;
};
