#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The file dialogs of the Text page, replaceable by tests: choosing files to
// attach (images and PDFs, several at once) and the place of a saved answer.
namespace TextDialogs {

using PickFiles = std::function<QStringList(QWidget *parent)>;
using SaveFile = std::function<QString(QWidget *parent, const QString &proposedName)>;

// The chosen paths; empty when cancelled.
QStringList pickAttachmentFiles(QWidget *parent);
// The chosen path; empty when cancelled.
QString saveFileName(QWidget *parent, const QString &proposedName);

// Puts other dialogs in place; empty ones bring back Qt's.
void install(PickFiles pick, SaveFile save);

} // namespace TextDialogs
