/*
 * Shows one folder setting as an elided label beside a button. choose starts the chooser at the
 * expanded stored text, stores the cleaned absolute result, redraws the label and emits
 * pathChanged. The label is elided again on every resize, because its width decides how much of
 * the path fits.
 */
#include "ui/widgets/PathField.h"

#include "core/config/Settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

PathField::PathField(QString title, Settings::Folder folder, bool chooseDirectory, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_folder(folder), m_directory(chooseDirectory)
{
    // The object name is "path." followed by the folder's settings key, giving each field a
    // distinct name.
    setObjectName(QStringLiteral("path.") + Settings::folderKey(m_folder));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_text = new QLabel(this);
    m_text->setMinimumWidth(40);
    // Ignored width keeps a long path from widening the row; the elision fits the text to whatever
    // width the layout gives.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_text, 1);
    auto *button = new QPushButton(QStringLiteral("Wählen …"), this);
    connect(button, &QPushButton::clicked, this, &PathField::choose);
    row->addWidget(button);
    // Both dialogs return an empty string on cancel, which becomes none, so choose then stores
    // nothing.
    m_chooser = [this](const QString &start, bool directory) -> std::optional<QString> {
        const QString chosen = directory ? QFileDialog::getExistingDirectory(this, m_title, start)
                                         : QFileDialog::getOpenFileName(this, m_title, start);
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    };
    refresh();
}

QString PathField::path() const { return Settings::folderText(m_folder); }

// With home "/home/a", "/home/a/x" becomes "~/x", while "/home/ab" stays whole because the
// separator is required.
QString PathField::abbreviated(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

// Only "~" alone or a leading "~/" is expanded; "~x" stays as typed.
QString PathField::expanded(const QString &path)
{
    if (path == QStringLiteral("~"))
        return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString PathField::shownText() const { return abbreviated(path()); }

void PathField::choose()
{
    // An empty chooser set through setChooser turns the button into a no-op.
    if (!m_chooser)
        return;
    if (const auto chosen = m_chooser(expanded(path()), m_directory)) {
        // absoluteFilePath resolves a relative answer against the current directory, and cleanPath
        // drops "." and ".." parts before storing.
        Settings::setFolderText(m_folder, QDir::cleanPath(QFileInfo(*chosen).absoluteFilePath()));
        refresh();
        emit pathChanged(path());
    }
}

void PathField::refresh()
{
    m_text->setToolTip(path());
    // The width is at least 40 pixels, so a label not yet laid out still shows some text.
    m_text->setText(m_text->fontMetrics().elidedText(shownText(), Qt::ElideMiddle, std::max(40, m_text->width())));
}

void PathField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}
