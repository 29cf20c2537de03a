// The tester's construction and its published state.
#include "core/api/text/TextTester.h"

#include "core/net/EngineReply.h"
#include "core/service/JobStore.h"
#include "core/service/JobStoreClock.h"
#include "core/service/ServicePieces.h"

// Delegates with default Options, so the tester uses the system clock, starts requests with
// startEngineRequest, ends one after 900000 ms without a byte from the engine, and loads the
// history.
TextTester::TextTester(JobStore *store, const ServicePieces &pieces, QObject *parent)
    : TextTester(store, pieces, Options{}, parent)
{
}

// m_clock reads m_options after the move, which works only because m_options is declared before
// m_clock; reordering those fields would hand it a moved-from value.
TextTester::TextTester(JobStore *store, const ServicePieces &pieces, Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : StoreClock::system())
    , m_store(store)
    , m_requestLog(pieces.requestLog)
    , m_textSlots(pieces.textSlots)
    , m_engines(pieces.localEngines)
{
    // An empty client is replaced here, so later code can call m_options.engineClient without
    // checking it.
    if (!m_options.engineClient)
        m_options.engineClient = [](const EngineRequest &request) { return startEngineRequest(request); };
    // Loading comes last, after the clock and every piece are set.
    if (m_options.loadHistory)
        loadHistory();
}

QDateTime TextTester::now() const { return m_clock->now(); }

double TextTester::secondsSince(const QDateTime &start) const
{
    // A start later than now, for example 1500 ms ahead after a clock change, gives 0 rather than
    // a negative duration.
    return std::max(0.0, double(start.msecsTo(now())) / 1000.0);
}

void TextTester::setSystem(const QString &system)
{
    // Each composer setter signals only on a real change, so a form bound to it does not echo its
    // own writes back.
    if (m_system == system)
        return;
    m_system = system;
    emit composerChanged();
}

void TextTester::setPrompt(const QString &prompt)
{
    if (m_prompt == prompt)
        return;
    m_prompt = prompt;
    emit composerChanged();
}

void TextTester::setAttachments(const QList<Attachment> &attachments)
{
    if (m_attachments == attachments)
        return;
    m_attachments = attachments;
    emit composerChanged();
}

void TextTester::setRole(const QString &role)
{
    if (m_role == role)
        return;
    m_role = role;
    emit composerChanged();
}

void TextTester::setThinking(bool thinking)
{
    if (m_thinking == thinking)
        return;
    m_thinking = thinking;
    emit composerChanged();
}

void TextTester::setEngineChoice(const std::optional<QString> &engine)
{
    if (m_engineChoice == engine)
        return;
    m_engineChoice = engine;
    emit composerChanged();
}

void TextTester::setModelChoice(const std::optional<QString> &model)
{
    if (m_modelChoice == model)
        return;
    m_modelChoice = model;
    emit composerChanged();
}

void TextTester::setSelection(const QSet<QUuid> &selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    emit selectionChanged();
}

void TextTester::setLive(const std::function<void()> &change)
{
    // Several live fields may change inside `change`, and observers get one liveChanged for all of
    // them.
    change();
    emit liveChanged();
}

std::optional<TextRequest> TextTester::request(const QUuid &id) const
{
    // Returns a copy of the first record with this id.
    for (const TextRequest &record : m_history)
        if (record.id == id)
            return record;
    return std::nullopt;
}

bool TextTester::updateRecord(const QUuid &id, const std::function<void(TextRequest &)> &change)
{
    // Only the first matching record is changed; with no match, nothing is signalled and false is
    // returned.
    for (TextRequest &record : m_history)
        if (record.id == id) {
            change(record);
            emit changed();
            return true;
        }
    return false;
}
