/*
 * Builds the detail view of one logged API call. It finds the newest log entry with the id and
 * turns it into labelled rows, an optional error box, an optional hint and the stored content
 * sections. Wording and number formats come from ApiCallText, so detail and panel describe a
 * status alike. If the id is not in the log, found stays false and everything else stays empty.
 */
#include "core/gateway/ApiCallDetailText.h"

#include "core/gateway/ApiCallText.h"
#include "core/gateway/ApiTraffic.h"
#include "core/net/ApiText.h"

// Takes a text as cut only when it ends in " …" and the rest is at least the log limit in
// graphemes. A shorter text that merely ends in " …" does not count.
bool ApiCallDetailText::wasCut(const QString &text)
{
    static const QString mark = QStringLiteral(" \u2026");
    return text.endsWith(mark) && ApiText::graphemeCount(text.chopped(mark.size())) >= ApiTraffic::logTextLimit;
}

ApiCallDetailText ApiCallDetailText::of(const QList<LogEntry> &log, const QUuid &id, const QDateTime &now,
                                        const QLocale &locale)
{
    ApiCallDetailText view;
    const LogEntry *entry = nullptr;
    // Searches from the end, so the newest entry wins when an id appears more than once.
    for (auto it = log.crbegin(); it != log.crend(); ++it)
        if (it->id == id) {
            entry = &*it;
            break;
        }
    if (!entry)
        return view;
    const LogEntry &e = *entry;
    view.found = true;
    view.title = e.title();

    auto add = [&view](const char *label, const QString &value) { view.fields.append({QString::fromUtf8(label), value}); };
    // The address is added only when it differs from the client name.
    add("Anwendung", e.address && *e.address != e.client ? e.client + QStringLiteral(" (") + *e.address + u')' : e.client);
    // Without a purpose, a short line from the stored system text fills the row.
    if (const std::optional<QString> purpose = e.purpose ? e.purpose : shortErrorLine(e.system))
        add("Zweck", *purpose);
    add("Aufgabe", e.kind);
    if (e.occasion)
        add("Anlass → Modell", e.model ? *e.occasion + QStringLiteral(" → ") + *e.model : *e.occasion);
    if (e.priority)
        add("Rechenzeit höchstens", QString::number(*e.priority) + QStringLiteral(" %"));
    if (e.userAgent)
        add("Programm", *e.userAgent);
    if (e.count && e.lastTime)
        add("Wiederholt", QString::number(*e.count) + QStringLiteral("-mal, zuletzt ")
                              + ApiCallText::timeOfDay(*e.lastTime, locale));
    if (e.requestID)
        add("Kennung", *e.requestID);
    add("Eingang", ApiCallText::dayAndTime(e.time, locale));
    if (e.startedAt) {
        add("Gewartet", ApiCallText::decimal(double(e.time.msecsTo(*e.startedAt)) / 1000.0, 1) + QStringLiteral(" s"));
        if (const std::optional<double> work = e.workSeconds(now))
            add("Gerechnet", ApiCallText::decimal(*work, 1) + QStringLiteral(" s"));
    }
    QString status;
    if (e.status != 0)
        status = ApiCallText::statusLine(e.status);
    else
        status = e.startedAt ? QStringLiteral("rechnet") : QStringLiteral("wartet");
    add("Status", status);
    add("Details", ApiCallText::shownDetail(e.detail));

    // 401 and 499 get no error box; 401 gets its own hint below.
    if (e.status >= 400 && e.status != 401 && e.status != 499) {
        ErrorBox box;
        box.title = ApiCallText::errorTitle(e.status);
        box.error = e.error;
        box.missingNote = QStringLiteral("Die genaue Meldung wurde nicht festgehalten (Anfrage aus einer älteren "
                                         "Version von Tessro).");
        box.explanation = ApiCallText::errorExplanation(e.status, e.error);
        view.errorBox = box;
    }

    if (e.status == 401) {
        view.hint = QStringLiteral("Tessro hat diese Anfrage abgelehnt, ohne sie anzusehen. Kennst du die Adresse und das "
                                   "Programm nicht, versucht dort jemand Fremdes, Tessro zu benutzen. Eine eigene "
                                   "Anwendung braucht ihren Schlüssel aus „Anwendungen“.");
    } else if (e.status < 400 && !e.system && !e.input && !e.answer) {
        if (e.kind.startsWith(QLatin1String("Text")) || e.kind == QLatin1String("Bild erkennen"))
            view.hint = QStringLiteral("Der Inhalt wurde nicht festgehalten – die Anwendung hat „X-Tessro-Log: meta“ "
                                       "geschickt, oder „Inhalte festhalten“ ist unter „Anwendungen“ aus.");
        else
            view.hint = QStringLiteral("Für diese Aufgabe hält Tessro keinen Inhalt fest.");
    }

    auto section = [&view](const char *title, const std::optional<QString> &text) {
        if (text && !text->isEmpty())
            view.sections.append({QString::fromUtf8(title), *text});
    };
    section("Anweisung", e.system);
    section("Eingabe", e.input);
    section("Antwort", e.answer);
    return view;
}
