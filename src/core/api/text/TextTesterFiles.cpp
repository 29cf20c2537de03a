// The order folders: Text/<Anlass>/<Datum> Auftrag NNNN/Version N with
// "Prompt.md", the "Anhang N – name" files, "Antwort.md" and "Gedanken.md".
// The history stays the authority; a file that cannot be written whole fails
// its request naming the disk (WholeFile), so no answer stands finished
// beside a cut file.
#include "core/api/text/TextTester.h"

#include "core/config/Role.h"
#include "core/platform/DataFolder.h"
#include "core/platform/NaturalOrder.h"
#include "core/platform/WholeFile.h"
#include "core/service/JobStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Encodes the text as UTF-8 and returns what WholeFile::write returns: empty on success, otherwise
// the problem text that the callers pass straight up as the request's error.
std::optional<QString> writeAtomically(const QString &path, const QString &text)
{
    return WholeFile::write(path, text.toUtf8());
}

std::optional<QString> makeFolder(const QString &folder)
{
    // QDir::mkpath also creates any missing parents and returns true when the folder already
    // exists, so calling this again for the same version folder is harmless.
    if (QDir().mkpath(folder))
        return std::nullopt;
    return DataFolder::folderNotMade(folder);
}

// Removes a folder with everything in it; a symbolic link in its place is
// removed itself, never followed.
void removeFolder(const QString &path)
{
    // The link test must come first: isDir follows a link, so a link to a folder would otherwise
    // have its target's contents removed by removeRecursively.
    const QFileInfo info(path);
    if (info.isSymLink())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
}

} // namespace

QString TextTester::textFolder() { return DataFolder::path(QStringLiteral("Text")); }

std::optional<QString> TextTester::orderFolder(const TextRequest &record)
{
    // A record without a usable order folder has no place on disk; every caller then skips its
    // file work and reports no problem.
    const auto folder = record.usableOrderFolder();
    if (!folder)
        return std::nullopt;
    return textFolder() + u'/' + Role::folderName(record.role) + u'/' + *folder;
}

std::optional<QString> TextTester::versionFolder(const TextRequest &record)
{
    const auto order = orderFolder(record);
    if (!order)
        return std::nullopt;
    // The version number becomes the last path part, e.g. versionNumber 3 gives "<order
    // folder>/Version 3".
    return *order + QStringLiteral("/Version ") + QString::number(record.versionNumber());
}

void TextTester::assignOrderFolder(TextRequest &record) const
{
    // A record without a family starts a new order, and the store hands out its number for the
    // receiving time and the role's folder. Without a store, the record keeps the number and
    // folder it already had.
    if (!record.family) {
        if (!m_store)
            return;
        const qint64 number =
            m_store->takeOrderNumber(record.receivedAt, textFolder() + u'/' + Role::folderName(record.role));
        record.orderNumber = number;
        record.orderFolder = JobStore::orderFolderName(record.receivedAt, number);
        return;
    }
    // A later version takes the number and folder of the first record in its order that has a
    // usable folder. If there is none, the fields stay as they were, and versionFolder may then
    // yield nothing, so no files are written.
    for (const TextRequest &other : m_history)
        if (other.orderKey() == *record.family && other.usableOrderFolder()) {
            record.orderNumber = other.orderNumber;
            record.orderFolder = other.orderFolder;
            return;
        }
}

qint64 TextTester::nextVersion(const QUuid &family) const
{
    // The first matching record seeds the maximum through value_or. Versions 1 and 3 give 4, so
    // gaps are never filled; a family with no records starts at 1.
    std::optional<qint64> highest;
    for (const TextRequest &record : m_history)
        if (record.orderKey() == family)
            highest = std::max(highest.value_or(record.versionNumber()), record.versionNumber());
    return highest ? *highest + 1 : 1;
}

QString TextTester::promptText(const TextRequest &record)
{
    QString text = QStringLiteral("# Version ") + QString::number(record.versionNumber()) + QStringLiteral("\n\n");
    text += QStringLiteral("Anlass: ") + record.role + QStringLiteral("\n\n");
    // The Anweisung section appears only when the instruction has text other than whitespace.
    if (!record.system.trimmed().isEmpty())
        text += QStringLiteral("## Anweisung\n\n") + record.system + QStringLiteral("\n\n");
    text += QStringLiteral("## Prompt\n\n") + record.prompt + u'\n';
    return text;
}

QString TextTester::answerText(const TextRequest &record)
{
    QString text = record.answer;
    // The failure line is separated by a blank line only when an answer came before it. The model
    // footer is added even to empty text, so such a file starts with the separator.
    if (record.error && !record.error->isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += QStringLiteral("Gescheitert: ") + *record.error;
    }
    if (record.model)
        text += QStringLiteral("\n\n---\nModell: ") + *record.model;
    return text;
}

std::optional<QString> TextTester::savePrompt(const TextRequest &record, const QList<Attachment> &attachments)
{
    const auto folder = versionFolder(record);
    if (!folder)
        return std::nullopt;
    if (auto problem = makeFolder(*folder))
        return problem;
    if (auto problem = writeAtomically(*folder + QStringLiteral("/Prompt.md"), promptText(record)))
        return problem;
    // The counter advances for every attachment, including skipped ones, so N keeps the list
    // position. If the second of three cannot be decoded, the files are "Anhang 1" and "Anhang 3".
    int number = 0;
    for (const Attachment &attachment : attachments) {
        ++number;
        // The payload is everything after the first comma of the data URL. A URL without a comma,
        // or with invalid base64, is skipped silently and is not an error.
        const qsizetype comma = attachment.dataURL.indexOf(u',');
        if (comma < 0)
            continue;
        const auto decoded = QByteArray::fromBase64Encoding(attachment.dataURL.mid(comma + 1).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            continue;
        QString name = attachment.name;
        // Replacing '/' keeps the name inside the version folder; NUL characters are dropped from
        // the file name.
        name.replace(u'/', u'-');
        name.remove(QChar(0));
        const QString path = *folder + QStringLiteral("/Anhang ") + QString::number(number) + QStringLiteral(" – ") + name;
        // The first failed write ends the loop. Attachments written before it stay on disk.
        if (auto problem = WholeFile::write(path, *decoded))
            return problem;
    }
    return std::nullopt;
}

std::optional<QString> TextTester::writeAnswerFiles(const TextRequest &record)
{
    const auto folder = versionFolder(record);
    if (!folder)
        return std::nullopt;
    if (auto problem = makeFolder(*folder))
        return problem;
    if (auto problem = writeAtomically(*folder + QStringLiteral("/Antwort.md"), answerText(record)))
        return problem;
    if (!record.reasoning.isEmpty())
        return writeAtomically(*folder + QStringLiteral("/Gedanken.md"), record.reasoning);
    return std::nullopt;
}

std::optional<QList<Attachment>> TextTester::savedAttachments(const TextRequest &record)
{
    const auto folder = versionFolder(record);
    if (!folder)
        return std::nullopt;
    const QDir dir(*folder);
    if (!dir.exists())
        return std::nullopt;
    // Hidden and system entries are listed too, so every "Anhang " file counts. The natural
    // collator sorts "Anhang 10" after "Anhang 9", which restores the list order that savePrompt
    // numbered.
    QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.removeIf([](const QString &name) { return !name.startsWith(QStringLiteral("Anhang ")); });
    const QCollator collator = naturalCollator();
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    QList<Attachment> attachments;
    for (const QString &name : std::as_const(names))
        if (auto attachment = Attachment::restore(name, *folder))
            attachments.append(std::move(*attachment));
    return attachments;
}

void TextTester::removeRequests(const QSet<QUuid> &ids)
{
    QList<TextRequest> removed;
    // The record whose request is still running is never removed, even when its id is in the set.
    for (const TextRequest &record : std::as_const(m_history))
        if (ids.contains(record.id) && record.id != m_currentID)
            removed.append(record);

    // Version folders go first, while the removed records still give their paths.
    for (const TextRequest &record : std::as_const(removed))
        if (const auto folder = versionFolder(record))
            removeFolder(*folder);

    QSet<QUuid> gone;
    for (const TextRequest &record : std::as_const(removed))
        gone.insert(record.id);
    if (!gone.isEmpty()) {
        m_history.removeIf([&](const TextRequest &record) { return gone.contains(record.id); });
        emit changed();
    }

    // An order folder is removed only when no remaining record belongs to its order and its name
    // has the form four digits, dash, two, dash, two, " Auftrag ", at least four digits. A folder
    // name of any other form stays.
    static const QRegularExpression orderName(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2} Auftrag [0-9]{4,}")));
    for (const TextRequest &record : std::as_const(removed)) {
        const auto folder = orderFolder(record);
        if (!folder)
            continue;
        const bool used = std::any_of(m_history.cbegin(), m_history.cend(),
                                      [&](const TextRequest &other) { return other.orderKey() == record.orderKey(); });
        // Dereferencing is sound here: orderFolder returned a path only because usableOrderFolder
        // had a value.
        if (!used && orderName.match(*record.usableOrderFolder()).hasMatch())
            removeFolder(*folder);
    }

    for (const QUuid &id : ids)
        m_sentAttachments.remove(id);
    // The selection loses every listed id, and the history is saved even when no record was
    // removed.
    QSet<QUuid> selection = m_selection;
    selection.subtract(ids);
    setSelection(selection);
    saveHistory();
}
