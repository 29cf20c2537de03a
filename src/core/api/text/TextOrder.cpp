/*
 * Builds the side list's view of one text order from its versions: the title comes from the first
 * version's prompt, the date is the newest receipt time, and `orderRow` joins count, date, a
 * running or failed note and the order label into one meta line. Every method calls
 * `versions.first()`, so it relies on the order having at least one version.
 */
#include "core/api/text/TextOrder.h"

#include "core/platform/LocaleTexts.h"

QString TextOrder::title() const { return firstNonEmptyLine(versions.first().prompt); }

QDateTime TextOrder::newestDate() const
{
    QDateTime newest = versions.first().receivedAt;
    for (const TextRequest &version : versions)
        if (version.receivedAt > newest)
            newest = version.receivedAt;
    return newest;
}

std::optional<QString> TextOrder::orderLabel() const
{
    for (const TextRequest &version : versions)
        if (version.orderNumber)
            return QString::asprintf("Auftrag %04lld", static_cast<long long>(*version.orderNumber));
    return std::nullopt;
}

OrderRow TextOrder::orderRow(const QDateTime &now) const
{
    OrderRow row;
    row.id = id;
    row.title = title();
    row.date = newestDate();
    const QString date = LocaleTexts::orderDateText(row.date, now, LocaleTexts::windowLocale());
    const QString count =
        versions.size() == 1 ? QStringLiteral("1 Version") : QString::number(versions.size()) + QStringLiteral(" Versionen");
    row.meta = count + QStringLiteral(" · ") + date;
    bool running = false;
    // Walks from the last version back, so the latest running version names the meta text, which
    // replaces count and date.
    for (auto it = versions.crbegin(); it != versions.crend(); ++it)
        if (it->state == TextRequest::State::running) {
            row.meta = QStringLiteral("Version ") + QString::number(it->versionNumber()) + QStringLiteral(" läuft …");
            running = true;
            break;
        }
    // Marked as an error only for a single-version order with nothing running.
    if (!running && versions.size() == 1 && versions.first().state == TextRequest::State::failed) {
        row.meta = QStringLiteral("gescheitert · ") + date;
        row.metaIsError = true;
    }
    // The label is prefixed last, so it also stands before the running or failed text.
    if (const auto label = orderLabel())
        row.meta = *label + QStringLiteral(" · ") + row.meta;
    return row;
}
