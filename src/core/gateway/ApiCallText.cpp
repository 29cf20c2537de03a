/*
 * Turns log entries into the short texts, tones and lists the traffic views show: state words,
 * times, subtitles, status and error lines, and German number and date forms. Most functions look
 * at a single LogEntry and decide by its status. Status 0 means still open, either waiting or
 * computing; 200–299 done; 401 rejected; 499 cancelled; any other an error. summaryText and
 * panelLists walk the whole log.
 */
#include "core/gateway/ApiCallText.h"

#include "core/config/Settings.h"
#include "core/gateway/ApiTraffic.h"
#include "core/platform/NumberText.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>

namespace ApiCallText {

// A 503 whose detail mentions throttling reads as deferred rather than as an error. An open entry
// reads as computing once started, otherwise as throttled or waiting.
QString stateText(const LogEntry &entry)
{
    switch (entry.status) {
    case 0:
        if (entry.startedAt)
            return QStringLiteral("rechnet");
        return entry.throttled.value_or(false) ? QStringLiteral("gedrosselt") : QStringLiteral("wartet");
    case 401: return QStringLiteral("abgewiesen");
    case 499: return QStringLiteral("abgebrochen");
    case 503:
        if (entry.detail.contains(QLatin1String("gedrosselt")))
            return QStringLiteral("zurückgestellt");
        return QStringLiteral("Fehler 503");
    default:
        if (entry.status >= 200 && entry.status <= 299)
            return QStringLiteral("fertig");
        return QStringLiteral("Fehler ") + QString::number(entry.status);
    }
}

// 499 and 503 get the secondary tone; every other status outside 0 and 200–299 gets red.
Tone stateTone(const LogEntry &entry)
{
    if (entry.status == 0)
        return entry.startedAt ? Tone::accent : Tone::orange;
    if (entry.status >= 200 && entry.status <= 299)
        return Tone::green;
    if (entry.status == 499 || entry.status == 503)
        return Tone::secondary;
    return Tone::red;
}

// A finished entry shows its time of day, using the last repeat when there is one. An open entry
// shows whole seconds since it started, or since it arrived if it has not started.
QString timeText(const LogEntry &entry, const QDateTime &now, const QLocale &locale)
{
    if (entry.status != 0)
        return timeOfDay(entry.lastTime.value_or(entry.time), locale);
    const QDateTime since = entry.startedAt.value_or(entry.time);
    // A start that lies ahead of the clock (a changed clock, a hand-edited log) counts as now.
    const double seconds = since.isValid() ? std::max(0.0, double(since.msecsTo(now)) / 1000.0) : 0.0;
    return fixed(seconds, 0) + QStringLiteral(" s");
}

// A 401 shows the client and the detail only. Otherwise the purpose, or the short error line,
// appears only for a labelled entry. The occasion and a priority below 100 % follow. Example:
// client "App", occasion "Chat" and priority 50 give "App · Chat · ≤ 50 %".
QString subtitle(const LogEntry &entry)
{
    QStringList parts = {entry.client};
    if (entry.status == 401) {
        parts.append(entry.detail);
        return parts.join(QStringLiteral(" · "));
    }
    if (entry.label) {
        if (entry.purpose && !entry.purpose->isEmpty())
            parts.append(*entry.purpose);
        else if (const std::optional<QString> line = shortErrorLine(entry.system))
            parts.append(*line);
    }
    if (entry.occasion)
        parts.append(*entry.occasion);
    if (entry.priority && *entry.priority < 100)
        parts.append(QStringLiteral("≤ ") + QString::number(*entry.priority) + QStringLiteral(" %"));
    return parts.join(QStringLiteral(" · "));
}

QString statusLine(int status)
{
    if (status >= 200 && status <= 299)
        return QString::number(status) + QStringLiteral(" – fertig");
    if (status == 401)
        return QStringLiteral("401 – abgewiesen");
    if (status == 499)
        return QStringLiteral("499 – abgebrochen");
    return QString::number(status) + QStringLiteral(" – Fehler");
}

QString errorTitle(int status)
{
    const QString head = QStringLiteral("Fehler ") + QString::number(status);
    switch (status) {
    case 400: return head + QStringLiteral(" – die Anfrage war fehlerhaft");
    case 404: return head + QStringLiteral(" – nicht gefunden");
    case 408:
    case 504: return head + QStringLiteral(" – Zeit überschritten");
    case 500: return head + QStringLiteral(" – Fehler beim Rechnen");
    case 502: return head + QStringLiteral(" – Engine nicht erreichbar");
    case 503: return head + QStringLiteral(" – gerade nicht verfügbar");
    case 507: return head + QStringLiteral(" – zu wenig freier Arbeitsspeicher");
    case 508: return head + QStringLiteral(" – Anfrage liefe im Kreis");
    default: return head;
    }
}

std::optional<QString> errorExplanation(int status, const std::optional<QString> &error)
{
    // The error is lowered, so the matches below ignore case.
    const QString lowered = error.value_or(QString()).toLower();
    switch (status) {
    case 400:
        return QStringLiteral("Die Anwendung hat etwas geschickt, das Tessro oder die Engine nicht versteht – etwa ein "
                              "unbekanntes Modell oder eine unbekannte Engine. Das muss in der Anwendung behoben werden.");
    case 404:
        return QStringLiteral("Die Engine kennt das verlangte Modell oder die Adresse nicht. Ist das Modell geladen? "
                              "Seite „Engines“ zeigt, was da ist.");
    case 408:
    case 504:
        return QStringLiteral("Die Engine hat nicht rechtzeitig geantwortet – meist war sie mit anderem beschäftigt oder "
                              "das Modell lud noch.");
    case 500:
        return QStringLiteral("In der Engine ist beim Rechnen etwas schiefgegangen. Das Protokoll der Engine (Seite "
                              "„Engines“) nennt meist mehr.");
    case 502:
        return QStringLiteral("Tessro hat die Engine nicht erreicht: Sie läuft nicht oder ist nicht installiert. Engine "
                              "starten oder installieren – oder den Anlass (bzw. die Anwendung, wenn sie die Engine selbst "
                              "wählt) auf eine andere Engine stellen.");
    case 503:
        if (lowered.contains(QLatin1String("gedrosselt")) || lowered.contains(QStringLiteral("zurück")))
            return QStringLiteral("Tessro hat die Anfrage zurückgehalten, weil die Anwendung nur einen Teil der "
                                  "Rechenzeit bekommt. Später noch einmal – das macht eine gute Anwendung von selbst.");
        // A kind of work with no engine or no model here: the error text itself says where to get
        // one, and trying again shortly would not help.
        if (lowered.contains(QLatin1String("keine engine")) || lowered.contains(QStringLiteral("kein modell gewählt")))
            return std::nullopt;
        return QStringLiteral("Die Engine war belegt, startete gerade oder die Warteschlange war voll. Meist klappt es "
                              "kurz darauf.");
    case 507:
        return QStringLiteral("Die Engine hat das Modell nicht geladen, weil gerade nicht genug Arbeitsspeicher frei war – "
                              "andere Programme oder Modelle (Bild, Musik) belegten ihn. Andere Programme schließen, "
                              "warten, bis das andere Modell freigegeben ist, oder ein kleineres Modell wählen.");
    case 508:
        return QStringLiteral("Der Anlass zeigt auf einen anderen Rechner, und der würde die Anfrage wieder hierher schicken. "
                              "Den Anlass dort auf eine Engine jenes Rechners stellen.");
    default:
        return std::nullopt;
    }
}

// The own client name always counts. Configured clients are compared in their logged form, which
// may be cut.
bool isKnownClient(const QString &name, const QList<AppClient> &clients)
{
    if (name == QLatin1String(ownClientName))
        return true;
    // The log keeps a long name cut: a configured client's calls are still its own.
    for (const AppClient &client : clients)
        if (loggedClientName(client.name) == name)
            return true;
    return false;
}

bool isKnownClient(const QString &name)
{
    return isKnownClient(name, Settings::clients());
}

QString fixed(double value, int decimals) { return NumberText::fixed(value, decimals); }

// Swaps the point written by fixed for a German comma; 2.5 becomes "2,5".
QString decimal(double value, int decimals) { return fixed(value, decimals).replace(u'.', u','); }

// Only "<digits>.<digits> s" changes: "1.5 s" becomes "1,5 s", while other points stay. A detail
// without a point skips the regular expression.
QString shownDetail(const QString &detail)
{
    if (!detail.contains(u'.'))
        return detail;
    static const QRegularExpression seconds(QStringLiteral("\\b(\\d+)\\.(\\d+ s)\\b"));
    QString shown = detail;
    return shown.replace(seconds, QStringLiteral("\\1,\\2"));
}

// Example: 45 gives 4.5 (one decimal below 10), and 230 gives 23 (none from 10).
QString perMinute(qint64 count)
{
    // With a point whatever the language, as the group row's figures are written.
    const double quotient = double(count) / 10.0;
    return fixed(quotient, quotient < 10 ? 1 : 0);
}

// Adds seconds right after the minutes when the locale's short time format lacks them, so "HH:mm"
// becomes "HH:mm:ss". The time is shown in local time.
QString timeOfDay(const QDateTime &time, const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!format.contains(u's')) {
        static const QRegularExpression minutes(QStringLiteral("m+"));
        const QRegularExpressionMatch match = minutes.match(format);
        if (match.hasMatch())
            format.insert(match.capturedEnd(), QStringLiteral(":ss"));
    }
    return locale.toString(time.toLocalTime().time(), format);
}

// Keeps the locale's order of day and month and its first separator, but drops the year. A German
// "dd.MM.yy" gives "d.MM." and a US "M/d/yy" gives "MM/d"; only the point separator gets a
// trailing point.
QString dayAndTime(const QDateTime &time, const QLocale &locale)
{
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype day = dateFormat.indexOf(u'd');
    const qsizetype month = dateFormat.indexOf(u'M');
    QChar separator = u'.';
    for (const QChar c : dateFormat)
        if (!c.isLetter()) {
            separator = c;
            break;
        }
    const QString pattern = day >= 0 && month >= 0 && day > month ? QStringLiteral("MM") + separator + QStringLiteral("d")
                                                                  : QStringLiteral("d") + separator + QStringLiteral("MM");
    const QString date = locale.toString(time.toLocalTime().date(), separator == u'.' ? pattern + u'.' : pattern);
    return date + QStringLiteral(", ") + timeOfDay(time, locale);
}

// Counts only open entries: started ones as computing, the rest as waiting.
QString summaryText(const QList<LogEntry> &log)
{
    qint64 computing = 0;
    qint64 waiting = 0;
    for (const LogEntry &entry : log) {
        if (entry.status != 0)
            continue;
        if (entry.startedAt)
            ++computing;
        else
            ++waiting;
    }
    return QString::number(computing) + QStringLiteral(" rechnen · ") + QString::number(waiting)
        + QStringLiteral(" warten");
}

// Walks the log newest first. Every open entry goes to running, but only the newest finishedShown
// finished ones are kept. canClear is set as soon as one finished entry exists.
PanelLists panelLists(const QList<LogEntry> &log, const QDateTime &now)
{
    PanelLists lists;
    lists.groups = ApiGroup::fromLog(log, now);
    for (auto it = log.crbegin(); it != log.crend(); ++it) {
        if (it->status == 0) {
            lists.running.append(*it);
        } else {
            lists.canClear = true;
            if (lists.finished.size() < finishedShown)
                lists.finished.append(*it);
        }
    }
    return lists;
}

} // namespace ApiCallText
