#pragma once

#include "core/api/text/Attachment.h"
#include "core/api/text/TextOrder.h"
#include "core/api/text/TextRequest.h"
#include "core/config/Role.h"
#include "ui/widgets/VersionListModel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// The rules and texts of the Text page, apart from its widgets: the
// composer's "Erstellen" state and options summary, the order view's meta
// line, version rows, answer actions and save name, and the next-version
// form's change list, summary, attach help and the choice of what
// "Version N erzeugen" makes.
namespace TextPageModel {

// ---- Composer ----
// Enabled while no request runs and the prompt holds more than blanks.
bool createEnabled(const QString &prompt, bool running);
// The occasion the composer names, else the default text occasion.
Role composerRole(const QString &roleName);
// The chosen model (else the occasion's), "Denken an"/"Denken aus", and
// "System-Anweisung" when an instruction is given.
QStringList composerSummary(const std::optional<QString> &modelChoice, const Role &role, bool thinking,
                            const QString &system);
QString composerHint();

// ---- Order view ----
// The version the workspace records for the order, else the last one.
const TextRequest &shownVersion(const TextOrder &order, const std::optional<QUuid> &recorded);
// "Engine · model" for a known engine, else the model.
std::optional<QString> engineLabel(const TextRequest &version);
// The engine label and the speed summary, joined by " · ".
QString meta(const TextRequest &version);
// "cloud" for a remote service that is a provider, else "cpu".
QString metaSymbol(const TextRequest &version);
QString inputTitle(const TextRequest &version);
std::optional<QString> inputDetails(const TextRequest &version);
// "Denken an/aus · System-Anweisung · 3 Anhänge".
QString settingsText(const TextRequest &version);
VersionRow versionRow(const TextRequest &version, const QList<TextRequest> &versions, const QDateTime &now);
// The proposed file name of a saved answer: the title's first 60 characters,
// " – Version N.md", with "/" and ":" made "-".
QString saveName(const TextOrder &order, const TextRequest &version);
// The stored "Antwort.md" of a version that is not live, when it exists.
std::optional<QString> answerFile(const TextRequest &version, bool live);

// ---- Next-version form ----
struct Form {
    QString prompt;
    QString wish;
    bool thinking = false;
    QString system;
    std::optional<QString> engine;
    std::optional<QString> model;
    QList<Attachment> newAttachments;

    // The form as a version leaves it: its prompt, thinking and instruction.
    static Form from(const TextRequest &version);
};
bool promptChanged(const Form &form, const TextRequest &base);
bool systemChanged(const Form &form, const TextRequest &base);
bool thinkingChanged(const Form &form, const TextRequest &base);
bool wishGiven(const Form &form);
// The instruction as typed when it changed, else none.
std::optional<QString> systemOverride(const Form &form, const TextRequest &base);
qint64 nextVersionNumber(const TextOrder &order);
// "Prompt", "Nachfrage", the chosen model, "Denken an/aus", "System-Anweisung", "N Anhänge".
QStringList changes(const Form &form, const TextRequest &base);
QStringList formSummary(const Form &form, const TextRequest &base, const Role &role);
bool optionsChanged(const Form &form, const TextRequest &base);
// The names already in the conversation, walking the context within the order.
QString attachHelp(const TextRequest &base, const QList<TextRequest> &versions);
QString regenerateHelp(qint64 base);
// What "Version N erzeugen" makes of the form.
struct Plan {
    enum Kind { changedVersion, followUp, sameAgain } kind = sameAgain;
    std::optional<QString> prompt;  // changedVersion
    QString wish;                   // followUp
    bool operator==(const Plan &) const = default;
};
Plan createPlan(const Form &form, const TextRequest &base);

} // namespace TextPageModel
