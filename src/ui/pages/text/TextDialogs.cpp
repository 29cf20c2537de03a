/*
 * Shows the Text page's two file dialogs, or passes the call to replacements set through install.
 * Each entry point first checks its stored function and opens Qt's own dialog only when that
 * function is empty.
 */
#include "ui/pages/text/TextDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QStandardPaths>

namespace TextDialogs {

namespace {

// A function-local static, so the replacement exists on first use and lasts for the whole program.
// It stays empty until install gives it a function.
PickFiles &picker()
{
    static PickFiles pick;
    return pick;
}

SaveFile &saver()
{
    static SaveFile save;
    return save;
}

// Builds the filter from PDF plus every format QImageReader reports. For example, png and jpg give
// "Bilder und PDFs (*.pdf *.png *.jpg)".
QString imageAndPDFFilter()
{
    QStringList patterns{QStringLiteral("*.pdf")};
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    return QStringLiteral("Bilder und PDFs (") + patterns.join(u' ') + u')';
}

} // namespace

QStringList pickAttachmentFiles(QWidget *parent)
{
    if (picker())
        return picker()(parent);
    return QFileDialog::getOpenFileNames(parent, QStringLiteral("Anhängen"),
                                         QStandardPaths::writableLocation(QStandardPaths::HomeLocation),
                                         imageAndPDFFilter());
}

QString saveFileName(QWidget *parent, const QString &proposedName)
{
    if (saver())
        return saver()(parent, proposedName);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Speichern"), QDir(folder).filePath(proposedName),
                                        QStringLiteral("Markdown (*.md)"));
}

// Empty functions bring back Qt's dialogs, because both entry points test the stored function
// before calling it.
void install(PickFiles pick, SaveFile save)
{
    picker() = std::move(pick);
    saver() = std::move(save);
}

} // namespace TextDialogs
