#pragma once

#include "core/config/AppClient.h"
#include "core/gateway/ApiGroup.h"
#include "core/service/LogEntry.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

// The texts of the traffic panel and the call detail: a call's state word
// and colour, its time column and subtitle, the status and error texts, the
// group row's figures and the panel's lists. Pure functions of the log.
namespace ApiCallText {

// The colour roles a call's state is drawn in.
enum class Tone { orange, accent, green, red, secondary };

// "gedrosselt", "wartet", "rechnet", "fertig", "abgewiesen", "abgebrochen",
// "zurückgestellt" or "Fehler <status>".
QString stateText(const LogEntry &entry);
Tone stateTone(const LogEntry &entry);
// Finished: the time of day of the last repetition or arrival; in progress:
// the whole seconds since computing began (or since arrival) up to `now`.
QString timeText(const LogEntry &entry, const QDateTime &now, const QLocale &locale = QLocale());
// client · (purpose when the title shows the label) · occasion · ≤ priority %.
QString subtitle(const LogEntry &entry);

// "204 – fertig", "401 – abgewiesen", "499 – abgebrochen", "413 – Fehler".
QString statusLine(int status);
QString errorTitle(int status);
std::optional<QString> errorExplanation(int status, const std::optional<QString> &error);

// The client name under which the application logs its own jobs.
inline constexpr const char *ownClientName = "Tessro";
// True for "Tessro" and for the exact name of a configured client application.
bool isKnownClient(const QString &name, const QList<AppClient> &clients);
bool isKnownClient(const QString &name);  // the client applications read afresh

// A number in C formatting with a point ("%.<decimals>f", ties to even).
QString fixed(double value, int decimals);
// The window's form of a number: "%.<decimals>f" with a decimal comma.
QString decimal(double value, int decimals);
// A log line's details as the window shows them: its seconds ("Einlesen 0.4 s",
// "12.5 s") with a decimal comma; a name with a point ("llama3.1:8b") keeps it.
QString shownDetail(const QString &detail);
// Calls per minute of a group: count ÷ 10, "%.1f" below 10, else "%.0f", with
// a point whatever the language ("0.3", "12").
QString perMinute(qint64 count);
// The time of day with hours, minutes and seconds in the locale's form.
QString timeOfDay(const QDateTime &time, const QLocale &locale = QLocale());
// Day, two-digit month, hours, minutes and seconds in the locale's form.
QString dayAndTime(const QDateTime &time, const QLocale &locale = QLocale());

// "<computing> rechnen · <waiting> warten" of the calls in progress.
QString summaryText(const QList<LogEntry> &log);

// What the traffic panel lists at one moment.
struct PanelLists {
    QList<ApiGroup> groups;      // "Wer gerade"
    QList<LogEntry> running;     // "Laufend": every call in progress, newest first
    QList<LogEntry> finished;    // "Zuletzt fertig": the newest 30 finished calls
    bool canClear = false;       // any finished call in the whole log
};
inline constexpr qsizetype finishedShown = 30;
PanelLists panelLists(const QList<LogEntry> &log, const QDateTime &now);

} // namespace ApiCallText
