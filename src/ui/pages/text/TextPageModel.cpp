/*
 * Turns text orders, their versions and the next-version form into the strings, flags and choices
 * the Text page shows, without touching any widget. The composer helpers judge the prompt and the
 * occasion before a first request. The order-view helpers read one TextRequest, picked by
 * shownVersion, to build its meta line, version row, save name and stored answer path. The form
 * helpers compare a Form with its base version to list the changes, and createPlan decides what
 * the next version becomes. Prompt and instruction comparisons trim whitespace first, so edits
 * that only add blanks never count as changes.
 */
#include "ui/pages/text/TextPageModel.h"
#include "ui/widgets/WindowFormat.h"

#include "core/api/text/TextTester.h"
#include "core/config/Engine.h"
#include "core/platform/Graphemes.h"
#include "core/platform/LocaleTexts.h"

#include <QFileInfo>
#include <QSet>

namespace TextPageModel {

namespace {

// Singular only for exactly one: 1 gives "1 Anhang", while 0 gives "0 Anhänge" and 3 gives "3
// Anhänge".
QString countText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 Anhang") : QString::number(count) + QStringLiteral(" Anhänge");
}

} // namespace

// ---- Composer ----

bool createEnabled(const QString &prompt, bool running) { return !running && !prompt.trimmed().isEmpty(); }

Role composerRole(const QString &roleName)
{
    // Roles::named yields an optional; a name it does not know falls through to the default text
    // occasion.
    if (auto named = Roles::named(roleName))
        return *named;
    return Roles::defaultRole(Occasion::text);
}

QStringList composerSummary(const std::optional<QString> &modelChoice, const Role &role, bool thinking,
                            const QString &system)
{
    QStringList summary;
    // A chosen model wins over the occasion's model; an empty result adds no entry at all rather
    // than an empty one.
    const QString model = modelChoice.value_or(role.model);
    if (!model.isEmpty())
        summary.append(model);
    summary.append(thinking ? QStringLiteral("Denken an") : QStringLiteral("Denken aus"));
    if (!system.trimmed().isEmpty())
        summary.append(QStringLiteral("System-Anweisung"));
    return summary;
}

QString composerHint()
{
    return QStringLiteral("Schreib rechts bei den Parametern, was das Sprachmodell tun soll. Bilder und PDFs kannst du "
                          "anhängen, aus der Zwischenablage einfügen (Strg+V) oder aufs Fenster ziehen – PDFs werden "
                          "zu Text, gescannte zu Seitenbildern.");
}

// ---- Order view ----

const TextRequest &shownVersion(const TextOrder &order, const std::optional<QUuid> &recorded)
{
    // Without a recorded id, or when that id is no longer among the versions, the last version is
    // shown. The order must hold at least one version, since last() on an empty list is not
    // allowed.
    if (recorded)
        for (const TextRequest &version : order.versions)
            if (version.id == *recorded)
                return version;
    return order.versions.last();
}

std::optional<QString> engineLabel(const TextRequest &version)
{
    // Only an engine id that Engine::find still knows gets the engine name in front; otherwise the
    // bare model is returned, which may itself be absent.
    if (version.engine)
        if (const auto engine = Engine::find(*version.engine))
            return engine->name + QStringLiteral(" · ") + version.model.value_or(QString());
    return version.model;
}

QString meta(const TextRequest &version)
{
    QStringList parts;
    // Absent or empty parts are dropped, so the join never yields a doubled or leading separator.
    if (const auto label = engineLabel(version); label && !label->isEmpty())
        parts.append(*label);
    // The speed summary is formatted with the window locale's decimal point, so a German locale
    // gives a comma.
    if (version.speed)
        if (const auto summary = version.speed->summary(WindowFormat::locale().decimalPoint().front()); summary && !summary->isEmpty())
            parts.append(*summary);
    return parts.join(QStringLiteral(" · "));
}

QString metaSymbol(const TextRequest &version)
{
    // Only a known cloud engine whose provider flag is set, or not given at all (value_or(true)),
    // counts as remote; any other case, including an unknown engine, gives "cpu".
    if (version.engine)
        if (const auto engine = Engine::find(*version.engine);
            engine && engine->kind == EngineKind::cloud && engine->provider.value_or(true))
            return QStringLiteral("cloud");
    return QStringLiteral("cpu");
}

QString inputTitle(const TextRequest &version)
{
    return version.regenerated.value_or(false) ? QStringLiteral("Dein Prompt (neu generiert)")
                                               : QStringLiteral("Dein Prompt");
}

std::optional<QString> inputDetails(const TextRequest &version)
{
    if (version.attachments.isEmpty())
        return std::nullopt;
    return QStringLiteral("Anhänge: ") + version.attachments.join(QStringLiteral(", "));
}

QString settingsText(const TextRequest &version)
{
    QStringList parts{version.thinking ? QStringLiteral("Denken an") : QStringLiteral("Denken aus")};
    // Thinking is always listed; the instruction and the attachment count appear only when
    // present, e.g. "Denken an · 2 Anhänge".
    if (!version.system.trimmed().isEmpty())
        parts.append(QStringLiteral("System-Anweisung"));
    if (!version.attachments.isEmpty())
        parts.append(countText(version.attachments.size()));
    return parts.join(QStringLiteral(" · "));
}

VersionRow versionRow(const TextRequest &version, const QList<TextRequest> &versions, const QDateTime &now)
{
    VersionRow row;
    row.id = version.id;
    row.number = version.versionNumber();
    row.text = version.requestSummary(versions);
    const QString date = WindowFormat::orderDate(version.receivedAt, now);
    // Only a finished version shows its date; the other states put a state word in that place.
    switch (version.state) {
    case TextRequest::State::finished: row.meta = date; break;
    case TextRequest::State::running: row.meta = QStringLiteral("läuft"); break;
    case TextRequest::State::cancelled: row.meta = QStringLiteral("abgebrochen"); break;
    case TextRequest::State::failed: row.meta = QStringLiteral("gescheitert"); break;
    }
    row.metaIsError = version.state == TextRequest::State::failed;
    row.isRunning = version.state == TextRequest::State::running;
    row.symbol = QStringLiteral("chat-text");
    row.model = engineLabel(version);
    row.started = version.receivedAt;
    row.duration = version.duration;
    // The state column reuses meta, with the date of a finished version replaced by "fertig".
    row.state = row.meta == date ? QStringLiteral("fertig") : row.meta;
    row.settings = settingsText(version);
    return row;
}

QString saveName(const TextOrder &order, const TextRequest &version)
{
    // The title is cut to 60 by Graphemes::left before the suffix is added. Slashes and colons
    // then become dashes and NUL characters are removed, e.g. "A/B: C" gives "A-B- C – Version
    // 2.md".
    QString name = Graphemes::left(order.title(), 60) + QStringLiteral(" – Version ") + QString::number(version.versionNumber())
        + QStringLiteral(".md");
    name.replace(u'/', u'-');
    name.replace(u':', u'-');
    name.remove(QChar(0));
    return name;
}

std::optional<QString> answerFile(const TextRequest &version, bool live)
{
    // A live version gets no stored answer path, whatever is on disk.
    if (live)
        return std::nullopt;
    // A missing version folder and a folder without Antwort.md both give none; existence is
    // checked at call time.
    const auto folder = TextTester::versionFolder(version);
    if (!folder)
        return std::nullopt;
    const QString path = *folder + QStringLiteral("/Antwort.md");
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

// ---- Next-version form ----

Form Form::from(const TextRequest &version)
{
    // wish, engine, model and newAttachments stay empty, so a fresh form lists no changes against
    // the version it came from.
    Form form;
    form.prompt = version.prompt;
    form.thinking = version.thinking;
    form.system = version.system;
    return form;
}

// Both sides are trimmed, so added blanks or newlines alone are not a change.
bool promptChanged(const Form &form, const TextRequest &base) { return form.prompt.trimmed() != base.prompt.trimmed(); }

bool systemChanged(const Form &form, const TextRequest &base) { return form.system.trimmed() != base.system.trimmed(); }

bool thinkingChanged(const Form &form, const TextRequest &base) { return form.thinking != base.thinking; }

bool wishGiven(const Form &form) { return !form.wish.trimmed().isEmpty(); }

std::optional<QString> systemOverride(const Form &form, const TextRequest &base)
{
    // The override carries the instruction as typed, untrimmed, although the change test compares
    // trimmed texts.
    return systemChanged(form, base) ? std::optional<QString>(form.system) : std::nullopt;
}

qint64 nextVersionNumber(const TextOrder &order)
{
    // Starting at 1 makes an order with no versions propose 2; versions numbered 1 and 3 propose
    // 4.
    qint64 highest = 1;
    for (const TextRequest &version : order.versions)
        highest = std::max(highest, version.versionNumber());
    return highest + 1;
}

QStringList changes(const Form &form, const TextRequest &base)
{
    QStringList list;
    if (promptChanged(form, base))
        list.append(QStringLiteral("Prompt"));
    if (wishGiven(form))
        list.append(QStringLiteral("Nachfrage"));
    // A model is listed only together with a chosen engine, and only when it differs from the base
    // version's model.
    if (form.engine && form.model && base.model != form.model)
        list.append(*form.model);
    if (thinkingChanged(form, base))
        list.append(form.thinking ? QStringLiteral("Denken an") : QStringLiteral("Denken aus"));
    if (systemChanged(form, base))
        list.append(QStringLiteral("System-Anweisung"));
    if (!form.newAttachments.isEmpty())
        list.append(countText(form.newAttachments.size()));
    return list;
}

QStringList formSummary(const Form &form, const TextRequest &base, const Role &role)
{
    QStringList summary;
    // The form's model comes first, else the base version's, else the occasion's. With no form
    // model and no base model, the occasion's model is shown.
    const QString model = form.model ? *form.model : base.model.value_or(role.model);
    if (!model.isEmpty())
        summary.append(model);
    summary.append(form.thinking ? QStringLiteral("Denken an") : QStringLiteral("Denken aus"));
    if (!form.system.trimmed().isEmpty())
        summary.append(QStringLiteral("System-Anweisung"));
    return summary;
}

bool optionsChanged(const Form &form, const TextRequest &base)
{
    // Any engine choice counts as a change, even one equal to the base version's engine.
    return form.engine.has_value() || thinkingChanged(form, base) || systemChanged(form, base);
}

QString attachHelp(const TextRequest &base, const QList<TextRequest> &versions)
{
    QStringList names = base.attachments;
    // Follows each context link back through the versions. seen stops loops, and an id that is not
    // in versions ends the walk. For base C with context B, and B with context A, the result lists
    // C's names, then B's, then A's.
    QSet<QUuid> seen{base.id};
    std::optional<QUuid> next = base.context;
    while (next && !seen.contains(*next)) {
        const TextRequest *found = nullptr;
        for (const TextRequest &version : versions)
            if (version.id == *next) {
                found = &version;
                break;
            }
        if (!found)
            break;
        seen.insert(found->id);
        names += found->attachments;
        next = found->context;
    }
    const QString lead = QStringLiteral("Bilder oder PDFs zur nächsten Version anhängen. ");
    if (names.isEmpty())
        return lead + QStringLiteral("Frühere Versionen hatten keine Anhänge.");
    return lead + QStringLiteral("Im Gespräch gehen schon mit: ") + names.join(QStringLiteral(", ")) + u'.';
}

QString regenerateHelp(qint64 base)
{
    return QStringLiteral("Derselbe Prompt wie Version ") + QString::number(base)
        + QStringLiteral(", noch einmal gestellt – mit Engine, Denken und System-Anweisung aus den Parametern.");
}

Plan createPlan(const Form &form, const TextRequest &base)
{
    const QString prompt = form.prompt.trimmed();
    const QString wish = form.wish.trimmed();
    // A changed, non-empty prompt wins, with the wish appended after a blank line: prompt "A" and
    // wish "B" give "A\n\nB". A prompt cleared down to blanks falls through to the wish or to
    // sameAgain.
    if (promptChanged(form, base) && !prompt.isEmpty())
        return {Plan::changedVersion, wish.isEmpty() ? prompt : prompt + QStringLiteral("\n\n") + wish, {}};
    // Otherwise a wish alone makes a follow-up; with neither, the same prompt is asked again.
    if (!wish.isEmpty())
        return {Plan::followUp, std::nullopt, wish};
    return {Plan::sameAgain, std::nullopt, {}};
}

} // namespace TextPageModel
