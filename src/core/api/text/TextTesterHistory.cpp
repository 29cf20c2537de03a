// The history file: reading at start, writing after completions and removals,
// numbering and completing records.
#include "core/api/text/TextTester.h"

#include "core/platform/DataFolder.h"
#include "core/platform/JsonForms.h"
#include "core/platform/JsonList.h"
#include "core/platform/UnreadableFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// Our own file; it grows with every answer, so it may be larger than a request body.
constexpr qint64 maxHistoryBytes = 1024LL * 1024 * 1024;

} // namespace

QString TextTester::historyPath() { return DataFolder::path(QStringLiteral("text-history.json")); }

void TextTester::loadHistory()
{
    // A missing file is a first start: the history stays empty and no signals are sent.
    QFile file(historyPath());
    if (!file.exists())
        return;
    QString problem;
    QList<TextRequest> loaded;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        // One byte past the limit is read, so the decoder can tell a file larger than
        // maxHistoryBytes from one exactly at it.
        const QByteArray bytes = file.read(maxHistoryBytes + 1);
        file.close();
        loaded = JsonList::decode<TextRequest>(
            bytes, [](const json &item, QString *why) { return TextRequest::fromJson(item, why); }, problem,
            maxHistoryBytes);
    }
    // A file that could not be opened or decoded leaves the history empty.
    if (!problem.isEmpty()) {
        // Kept aside, so the next save cannot write over the only copy.
        UnreadableFile::setAside(historyPath(), now(), problem);
        return;
    }
    // A record still marked running cannot go on after a restart, so it loads as failed.
    for (TextRequest &record : loaded)
        if (record.state == TextRequest::State::running)
            record.state = TextRequest::State::failed;
    m_history = std::move(loaded);
    // The last record in the file becomes the selection.
    if (!m_history.isEmpty())
        m_selection = {m_history.last().id};
    emit changed();
    emit selectionChanged();
}

bool TextTester::saveHistory()
{
    QString problem;
    if (!QDir().mkpath(DataFolder::root())) {
        problem = QStringLiteral("Der Ordner %1 ließ sich nicht anlegen.").arg(DataFolder::root());
    } else {
        json list = json::array();
        // Running records are left out; completeRequest saves them once they have ended.
        for (const TextRequest &record : std::as_const(m_history))
            if (record.state != TextRequest::State::running)
                list.push_back(record.toJson());
        // The replace handler swaps invalid UTF-8 for a replacement character, so dump does not
        // throw.
        const std::string text = list.dump(-1, ' ', false, json::error_handler_t::replace);
        QSaveFile file(historyPath());
        // QSaveFile replaces the old file only on commit, so a failed or short write leaves the
        // previous history in place.
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
            || !file.commit())
            problem = file.errorString();
    }
    if (problem.isEmpty())
        return true;
    // A failure is reported only through the live error and the false return.
    setLive([&] { m_error = QStringLiteral("Der Verlauf ließ sich nicht speichern: ") + problem; });
    return false;
}

qint64 TextTester::nextNumber() const
{
    if (m_history.isEmpty())
        return 1;
    // The highest number plus one: numbers 2, 7 and 5 give 8, and an empty history gives 1.
    qint64 highest = m_history.first().number;
    for (const TextRequest &record : m_history)
        highest = std::max(highest, record.number);
    return highest + 1;
}

void TextTester::completeRequest(const QUuid &id, const QDateTime &startedAt)
{
    std::optional<TextRequest> completed;
    // A record still running at this point did not finish, so it is marked failed. Only a run that
    // set finished or cancelled keeps that state.
    updateRecord(id, [&](TextRequest &record) {
        record.answer = m_answer;
        record.reasoning = m_reasoning;
        record.error = m_error;
        record.duration = secondsSince(startedAt);
        if (record.state == TextRequest::State::running)
            record.state = TextRequest::State::failed;
        completed = record;
    });
    // An answer whose files are not whole is no finished answer: it fails
    // naming the disk before the history keeps it.
    if (completed)
        if (const std::optional<QString> problem = writeAnswerFiles(*completed)) {
            setLive([&] { m_error = *problem; });
            // A finished answer whose files failed becomes failed; a cancelled record stays
            // cancelled but gets the disk error.
            updateRecord(id, [&](TextRequest &record) {
                record.error = *problem;
                if (record.state == TextRequest::State::finished)
                    record.state = TextRequest::State::failed;
            });
        }
    // The current id is cleared before saving.
    setLive([&] { m_currentID.reset(); });
    saveHistory();
}
