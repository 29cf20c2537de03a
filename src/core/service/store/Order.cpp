/*
 * Builds an order from one family's jobs and derives the texts the order views show. make keeps
 * the jobs without replaces as versions sorted by number and notes which of them an open
 * replacement job is regenerating; every other method reads versions and relies on make leaving it
 * non-empty. source looks up basedOn among the listed versions only, and requestSummary,
 * requestLabel, requestText and wishHistory follow a version's lineage through it, so a deleted
 * source ends a walk or shows as a deleted version. orderRow joins title, newest date, state,
 * client and number into one side-list row.
 */
#include "core/service/store/Order.h"

#include "core/platform/LocaleTexts.h"

#include <algorithm>

namespace {

const QString deletedVersion = QStringLiteral("einer gelöschten Version");

bool isRegenerated(const Job &job) { return job.regenerated.value_or(false); }

// What the version itself asked for: its wish, else its idea, else its prompt.
QString ownRequest(const Job &job)
{
    if (job.wish && !job.wish->isEmpty())
        return *job.wish;
    if (job.idea)
        return *job.idea;
    return job.prompt;
}

} // namespace

std::optional<Order> Order::make(const QUuid &id, const QList<Job> &jobs)
{
    Order order;
    order.id = id;
    for (const Job &job : jobs) {
        // Any job still carrying replaces is kept out of versions, whatever its state; only an
        // open one marks the version it replaces as regenerating.
        if (!job.replaces)
            order.versions.append(job);
        else if (job.state.isOpen())
            order.regenerating.insert(*job.replaces);
    }
    if (order.versions.isEmpty())
        return std::nullopt;
    std::stable_sort(order.versions.begin(), order.versions.end(), [](const Job &a, const Job &b) {
        // A missing number counts as 1, and the stable sort keeps list order among equal numbers.
        return a.version.value_or(1) < b.version.value_or(1);
    });
    return order;
}

QDateTime Order::newestDate() const
{
    // Relies on versions being non-empty, which make ensures by returning none otherwise.
    QDateTime newest = versions.first().receivedAt;
    for (const Job &job : versions)
        if (job.receivedAt > newest)
            newest = job.receivedAt;
    return newest;
}

bool Order::isActive() const
{
    return std::any_of(versions.cbegin(), versions.cend(), [](const Job &job) { return job.state.isOpen(); });
}

QString Order::title() const
{
    const Job &first = versions.first();
    const QString &text = first.idea ? *first.idea : first.prompt;
    // The first line that is not empty, found without splitting the whole
    // text (a prompt of megabytes may hold many lines).
    for (qsizetype from = 0; from < text.size();) {
        qsizetype end = text.indexOf(u'\n', from);
        if (end < 0)
            end = text.size();
        if (end > from)
            return from == 0 && end == text.size() ? text : text.sliced(from, end - from);
        from = end + 1;
    }
    return text;
}

std::optional<QString> Order::numberText() const
{
    for (const Job &job : versions) {
        if (job.orderNumber)
            return QString::asprintf("Auftrag %04lld", static_cast<long long>(*job.orderNumber));
    }
    return std::nullopt;
}

const Job *Order::source(const Job &job) const
{
    if (!job.basedOn)
        return nullptr;
    for (const Job &version : versions) {
        if (version.id == *job.basedOn)
            return &version;
    }
    return nullptr;
}

QString Order::requestSummary(const Job &job) const
{
    if (isRegenerated(job)) {
        const Job *from = source(job);
        return QStringLiteral("neu generiert aus ") + (from ? from->versionLabel() : deletedVersion);
    }
    return QStringLiteral("„") + ownRequest(job) + QStringLiteral("“");
}

QString Order::requestLabel(const Job &job, const QString &defaultHeading) const
{
    if (isRegenerated(job)) {
        const Job *from = source(job);
        return QStringLiteral("Neu generiert aus ") + (from ? from->versionLabel() : deletedVersion);
    }
    if (job.wish && !job.wish->isEmpty())
        return QStringLiteral("Dein Änderungswunsch");
    return defaultHeading;
}

QString Order::requestText(const Job &job) const
{
    // Walked, never recursed: a loop of regenerated versions (only a stored
    // file can hold one) ends at the first version met twice.
    const Job *current = &job;
    QSet<QUuid> seen;
    // Example: A regenerated from B and B regenerated from A: the walk goes A, B, meets A again
    // and returns A's own request.
    while (isRegenerated(*current)) {
        seen.insert(current->id);
        const Job *from = source(*current);
        if (!from)
            break;
        current = from;
        if (seen.contains(from->id))
            break;
    }
    return ownRequest(*current);
}

QStringList Order::wishHistory(const Job &job) const
{
    QStringList history;
    QSet<QUuid> seen;
    const Job *current = &job;
    // A regenerated version adds nothing; any other adds its wish, or its idea when it has no
    // basedOn, and prepending puts the oldest first: v1 with idea "Katze", v2 with wish "blau" and
    // v3 regenerated from v2 give ["Katze", "blau"]. The seen set ends a looped lineage.
    while (current && !seen.contains(current->id)) {
        seen.insert(current->id);
        if (!isRegenerated(*current)) {
            if (current->wish && !current->wish->isEmpty())
                history.prepend(*current->wish);
            else if (!current->basedOn && current->idea && !current->idea->isEmpty())
                history.prepend(*current->idea);
        }
        current = source(*current);
    }
    return history;
}

OrderRow Order::orderRow(const QDateTime &now) const
{
    OrderRow row;
    row.id = id;
    row.title = title();
    row.date = newestDate();
    const QString dateText = LocaleTexts::orderDateText(row.date, now, LocaleTexts::windowLocale());

    // The state is chosen in this order: a version being regenerated (lowest number first), else
    // the highest-numbered running or queued version, else a failure when the order holds a single
    // version, else the version count with the date.
    QString state;
    for (const Job &job : versions) {
        if (regenerating.contains(job.id)) {
            state = job.versionLabel() + QStringLiteral(" wird neu generiert …");
            break;
        }
    }
    if (state.isEmpty()) {
        for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
            if (it->state.kind == Job::State::Case::running) {
                state = it->versionLabel() + QStringLiteral(" läuft …");
                break;
            }
            if (it->state.kind == Job::State::Case::queued) {
                state = it->versionLabel() + QStringLiteral(" wartet");
                break;
            }
        }
    }
    if (state.isEmpty() && versions.size() == 1 && versions.first().state.kind == Job::State::Case::failed) {
        state = QStringLiteral("gescheitert · ") + dateText;
        row.metaIsError = true;
    }
    if (state.isEmpty()) {
        state = versions.size() == 1 ? QStringLiteral("1 Version")
                                     : QString::number(versions.size()) + QStringLiteral(" Versionen");
        state += QStringLiteral(" · ") + dateText;
    }
    const QString &client = versions.first().client;
    // The client is appended unless it equals the one literal compared here; the order number, if
    // any, goes in front, e.g. "Auftrag 0012 · 3 Versionen · " followed by the date text.
    if (client != QStringLiteral("Tessro"))
        state += QStringLiteral(" · von ") + client;
    if (const std::optional<QString> number = numberText())
        state = *number + QStringLiteral(" · ") + state;
    row.meta = state;
    return row;
}
