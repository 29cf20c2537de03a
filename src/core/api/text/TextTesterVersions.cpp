// Building new versions (a new order, a follow-up, a new version), the
// messages that carry the conversation, the composer's attachments, and
// deleting versions and orders.
#include "core/api/text/TextTester.h"

#include "core/service/JobStore.h"
#include "core/service/RequestLog.h"
#include "core/service/TextSlots.h"

#include <QPointer>

namespace {

QString trimmed(const QString &text) { return text.trimmed(); }

// Collects only the names, in the same order as the attachments; an empty list gives an empty
// list.
QStringList namesOf(const QList<Attachment> &attachments)
{
    QStringList names;
    for (const Attachment &attachment : attachments)
        names.append(attachment.name);
    return names;
}

// Builds one chat message object with a role and a content that may be a plain string or an array
// of parts.
TextTester::json message(const char *role, TextTester::json content)
{
    TextTester::json m = TextTester::json::object();
    m["role"] = role;
    m["content"] = std::move(content);
    return m;
}

} // namespace

// When no store is set, the text is dropped without notice.
void TextTester::tellStore(const QString &text)
{
    if (m_store)
        m_store->setErrorMessage(text);
}

// Gives an empty array for a blank instruction. Otherwise it gives one system message holding the
// instruction untrimmed.
TextTester::json TextTester::systemMessages(const QString &instruction)
{
    json list = json::array();
    if (!trimmed(instruction).isEmpty())
        list.push_back(message("system", instruction.toStdString()));
    return list;
}

// The record's attachments come from m_sentAttachments, keyed by record id. A record with no entry
// there is filled once from its saved attachments. An empty or missing saved list is not stored,
// so it is looked up again on the next call.
TextTester::json TextTester::userContent(const TextRequest &record)
{
    if (!m_sentAttachments.contains(record.id)) {
        const auto saved = savedAttachments(record);
        if (saved && !saved->isEmpty())
            m_sentAttachments.insert(record.id, *saved);
    }
    const QList<Attachment> attachments = m_sentAttachments.value(record.id);
    if (attachments.isEmpty())
        return record.prompt.toStdString();
    // With attachments, the content becomes a parts array: the prompt as the first text part, then
    // each PDF as a file part and anything else as an image_url part, in list order.
    json parts = json::array();
    parts.push_back({{"type", "text"}, {"text", record.prompt.toStdString()}});
    for (const Attachment &attachment : attachments) {
        if (attachment.isPDF)
            parts.push_back({{"type", "file"},
                             {"file", {{"filename", attachment.name.toStdString()},
                                       {"file_data", attachment.dataURL.toStdString()}}}});
        else
            parts.push_back({{"type", "image_url"}, {"image_url", {{"url", attachment.dataURL.toStdString()}}}});
    }
    return parts;
}

TextTester::json TextTester::conversation(const TextRequest &record) { return conversationAfter(record, {}); }

// seen is taken by value, so the caller's set is not changed.
TextTester::json TextTester::conversationAfter(const TextRequest &record, QSet<QUuid> seen)
{
    // The chain of contexts, newest first; a record met before (a loop in a
    // damaged history) ends it.
    QList<TextRequest> chain{record};
    seen.insert(record.id);
    std::optional<QUuid> next = record.context;
    while (next && !seen.contains(*next)) {
        const auto earlier = request(*next);
        // A record that can no longer be found ends the chain, and nothing older than it is sent.
        if (!earlier)
            break;
        seen.insert(earlier->id);
        chain.append(*earlier);
        next = earlier->context;
    }
    json messages = json::array();
    // The chain is walked backwards so the oldest record comes first, each as a user turn followed
    // by its answer. Example: C has context B and B has context A, so the chain is [C, B, A] and
    // the messages run A user, A assistant, B user, B assistant, C user, C assistant.
    for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
        messages.push_back(message("user", userContent(*it)));
        messages.push_back(message("assistant", it->answer.toStdString()));
    }
    return messages;
}

TextTester::json TextTester::contextMessages(const TextRequest &record)
{
    // A record with no context, or one that names itself, has no earlier conversation.
    if (!record.context || *record.context == record.id)
        return json::array();
    const auto earlier = request(*record.context);
    if (!earlier)
        return json::array();
    // The record itself never comes back in its own context.
    return conversationAfter(*earlier, {record.id});
}

// Starts a new order at version 1 with no family, base or context, and returns its id. It does
// nothing while a run is going or when the prompt is blank. The prompt is stored as typed, not
// trimmed.
std::optional<QUuid> TextTester::submit()
{
    if (m_isRunning || trimmed(m_prompt).isEmpty())
        return std::nullopt;
    TextRequest record;
    record.number = nextNumber();
    record.receivedAt = now();
    record.prompt = m_prompt;
    record.system = m_system;
    record.role = m_role;
    record.thinking = m_thinking;
    record.attachments = namesOf(m_attachments);
    record.version = 1;
    // The composer's attachments are registered under the new id before userContent runs, so that
    // call uses them rather than saved ones.
    m_sentAttachments.insert(record.id, m_attachments);
    json messages = systemMessages(m_system);
    messages.push_back(message("user", userContent(record)));
    const QUuid id = record.id;
    send(std::move(record), std::move(messages), m_engineChoice, m_modelChoice);
    // The composer is cleared only after send has taken the record and messages.
    m_prompt.clear();
    m_attachments.clear();
    emit composerChanged();
    return id;
}

std::optional<QUuid> TextTester::followUp(const TextRequest &base, const QString &text,
                                          const QList<Attachment> &attachments, const std::optional<QString> &engine,
                                          const std::optional<QString> &model, bool thinking,
                                          const std::optional<QString> &system)
{
    if (m_isRunning || trimmed(text).isEmpty())
        return std::nullopt;
    TextRequest record;
    record.number = nextNumber();
    record.receivedAt = now();
    record.prompt = trimmed(text);
    record.system = system.value_or(base.system);
    record.role = base.role;
    record.thinking = thinking;
    record.attachments = namesOf(attachments);
    record.family = base.orderKey();
    record.basedOn = base.id;
    // The context is the base itself, so the follow-up sees the base's whole conversation,
    // including the base's own answer.
    record.context = base.id;
    record.version = nextVersion(base.orderKey());
    m_sentAttachments.insert(record.id, attachments);
    return sendAfter(base, std::move(record), conversation(base), engine, model);
}

QUuid TextTester::sendAfter(const TextRequest &base, TextRequest record, json context,
                            const std::optional<QString> &engine, const std::optional<QString> &model)
{
    // Messages go in this order: the system message if there is one, then the context turns, then
    // the new user turn.
    json messages = systemMessages(record.system);
    for (json &each : context)
        messages.push_back(std::move(each));
    messages.push_back(message("user", userContent(record)));
    // Without a choice the base's engine goes again, and its model when it names an engine.
    const std::optional<QString> chosenEngine = engine ? engine : base.engine;
    // Example: with no model given and a base with engine set, the base's model is used. With no
    // base engine, no model is passed even when the base has one.
    const std::optional<QString> chosenModel = model ? model : (base.engine ? base.model : std::nullopt);
    const QUuid id = record.id;
    send(std::move(record), std::move(messages), chosenEngine, chosenModel);
    return id;
}

// A sibling of the base: it shares the base's context, so the base's own answer is not sent. The
// version number continues the base's order.
std::optional<QUuid> TextTester::newVersion(const TextRequest &base, const std::optional<QString> &prompt,
                                            const QList<Attachment> &attachments, const std::optional<QString> &engine,
                                            const std::optional<QString> &model, std::optional<bool> thinking,
                                            const std::optional<QString> &system)
{
    if (m_isRunning)
        return std::nullopt;
    // A prompt of blanks counts as none: the base's prompt goes again.
    const std::optional<QString> given = prompt && !trimmed(*prompt).isEmpty() ? prompt : std::nullopt;
    TextRequest record;
    record.number = nextNumber();
    record.receivedAt = now();
    record.prompt = given.value_or(base.prompt);
    record.system = system.value_or(base.system);
    record.role = base.role;
    record.thinking = thinking.value_or(base.thinking);
    // The new names are appended after the base's attachment names.
    record.attachments = base.attachments + namesOf(attachments);
    record.family = base.orderKey();
    record.basedOn = base.id;
    record.context = base.context;
    record.version = nextVersion(base.orderKey());
    // With no usable prompt, the base's prompt is reused and the record is marked regenerated.
    if (!given)
        record.regenerated = true;
    // Carried attachments prefer the base's in-memory list, then its saved list, then nothing; the
    // newly added ones follow them.
    QList<Attachment> carried = m_sentAttachments.contains(base.id)
        ? m_sentAttachments.value(base.id)
        : savedAttachments(base).value_or(QList<Attachment>());
    m_sentAttachments.insert(record.id, carried + attachments);
    return sendAfter(base, std::move(record), contextMessages(base), engine, model);
}

void TextTester::addAttachments(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // The QPointer becomes null if this object is destroyed before loading ends, so the result is
    // then dropped.
    QPointer<TextTester> self(this);
    // The coroutine takes its values as parameters (a lambda coroutine must capture nothing).
    [[maybe_unused]] auto task = [](QPointer<TextTester> self, QStringList paths) -> QCoro::Task<void> {
        const Attachment::Loaded loaded = co_await Attachment::load(std::move(paths));
        if (self)
            self->appendAttachments(loaded);
    }(self, paths);
}

void TextTester::appendAttachments(const Attachment::Loaded &loaded)
{
    // Refusals are reported even when some files did load; composerChanged fires only when
    // something was added.
    if (!loaded.refused.isEmpty())
        tellStore(Attachment::refusalText(loaded.refused));
    if (loaded.attachments.isEmpty())
        return;
    m_attachments += loaded.attachments;
    emit composerChanged();
}

void TextTester::deleteOrder(const QUuid &order)
{
    QSet<QUuid> ids;
    for (const TextRequest &record : std::as_const(m_history))
        if (record.orderKey() == order)
            ids.insert(record.id);
    // If any version of the order is being generated, the whole order stays untouched. An order
    // with no matching records passes an empty set on.
    if (m_currentID && ids.contains(*m_currentID)) {
        tellStore(QStringLiteral("Eine Version dieses Auftrags wird gerade erzeugt. "
                                 "Der Auftrag lässt sich erst danach löschen."));
        return;
    }
    removeRequests(ids);
}

void TextTester::deleteVersion(const QUuid &version)
{
    // This compares the optional current id with the version, so it matches only while a run is
    // set.
    if (m_currentID == version) {
        tellStore(QStringLiteral("Diese Version wird gerade erzeugt und lässt sich erst danach löschen."));
        return;
    }
    removeRequests({version});
}
