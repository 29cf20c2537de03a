/*
 * Turns the setup manager's hardware figures and plan into the Mac step's three rows, and enforces
 * the rule for this computer's name. rows(SetupManager) gathers the plan, the memory note and the
 * disk need, then passes them to the overload that works from plain figures; that overload calls
 * the static verdict and subtitle helpers, which depend only on their arguments. commitName cleans
 * the typed text, reports names over 63 UTF-8 bytes through the error signal, and stores a changed
 * name in Settings before calling the restart callback once.
 */
#include "ui/setup/MacStepModel.h"

#include "core/config/Settings.h"
#include "core/setup/Hardware.h"
#include "core/setup/Recommendations.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"
#include "ui/setup/StepFormat.h"

#include <algorithm>

namespace {

// Whether an engine that makes music can run on this computer (ACE-Step here).
bool musicRunsHere(const SetupManager &setup)
{
    const QList<CatalogModel> &all = CatalogModel::all();
    // True as soon as one music model's engine runs here; false for an empty catalogue.
    return std::any_of(all.begin(), all.end(), [&setup](const CatalogModel &model) {
        return model.occasion == Occasion::music && setup.runsHere(model.engine);
    });
}

} // namespace

MacStepModel::MacStepModel(std::function<void()> restart, QObject *parent) : QObject(parent), m_restart(std::move(restart))
{
}

MacStepModel::Verdict MacStepModel::memoryVerdict(qint64 memoryGB)
{
    // Thresholds in whole GB: 8 gives "knapp" (orange), 16 gives "gut", 32 or more gives "sehr
    // gut".
    if (memoryGB < 16)
        return {QStringLiteral("knapp"), ViewStyle::Tint::orange};
    if (memoryGB < 32)
        return {QStringLiteral("gut"), ViewStyle::Tint::green};
    return {QStringLiteral("sehr gut"), ViewStyle::Tint::green};
}

MacStepModel::Verdict MacStepModel::diskVerdict(qint64 freeDiskGB, double neededGB)
{
    // Needs more than 10 GB beyond the need: with a need of 40, 50 GB free is still "knapp" and 51
    // GB is "reicht".
    if (double(freeDiskGB) > neededGB + 10)
        return {QStringLiteral("reicht"), ViewStyle::Tint::green};
    return {QStringLiteral("knapp"), ViewStyle::Tint::orange};
}

QString MacStepModel::diskSubtitle(double neededGB)
{
    return QStringLiteral("Für die Modelle braucht Tessro rund %1 GB").arg(StepFormat::wholeNumber(neededGB));
}

QString MacStepModel::memorySubtitle(qint64 usableGB, const QString &note)
{
    // The note follows a trailing space; an empty note leaves that space at the end.
    return QStringLiteral("Bis zu %1 GB davon kann Tessro für Modelle nutzen. ").arg(usableGB) + note;
}

double MacStepModel::neededGB(double textModelGB, const QList<double> &extraSizes)
{
    // Plain sum, e.g. a 5 GB text model with extras of 4 and 8 GB gives 17.
    double sum = 0;
    for (double gb : extraSizes)
        sum += gb;
    return textModelGB + sum;
}

double MacStepModel::neededGB(const SetupManager &setup)
{
    // Models of engines that cannot run here are never loaded here: they take no disk.
    QList<double> sizes;
    // The plan is read once, so its extras and its text model size both come from the same
    // snapshot.
    const SetupPlan plan = setup.plan();
    for (const CatalogModel &model : CatalogModel::recommendedExtras(plan.image, plan.music))
        if (setup.runsHere(model.engine))
            sizes << model.sizeGB;
    return neededGB(plan.textModelGB, sizes);
}

QString MacStepModel::memoryNote(const SetupPlan &plan, const RecommendationList &list, bool picturesHere, bool musicHere)
{
    // The warning that text and music together are tight holds wherever music
    // is made on this computer. The list's word on a tier weighs text against
    // pictures and music made here; where pictures come from elsewhere it
    // would promise what is not done here, so the text model's own note
    // stands in its place.
    if (plan.note == SetupPlan::tightMusicNote())
        return musicHere || picturesHere ? plan.note : modelNote(plan, list);
    // Example: no tight-music note and pictures made elsewhere gives the text model's own note, or
    // an empty one if the list lacks the model.
    if (picturesHere)
        return plan.note;
    return modelNote(plan, list);
}

QString MacStepModel::modelNote(const SetupPlan &plan, const RecommendationList &list)
{
    // The first entry whose key matches the plan's text model wins.
    for (const RecommendationList::TextModel &model : list.textModels)
        if (model.key == plan.textModel)
            return model.note;
    return QString();
}

QList<MacStepModel::HardwareRow> MacStepModel::rows(const Hardware &hardware, const QString &note, double needed)
{
    // On this system the processor's name is no chip family: the subtitle says what it is.
    return {
        {QStringLiteral("cpu"), hardware.chip, QStringLiteral("Prozessor"), {QStringLiteral("passt"), ViewStyle::Tint::green}},
        {QStringLiteral("memory"), QStringLiteral("%1 GB Arbeitsspeicher").arg(hardware.memoryGB),
         memorySubtitle(hardware.usableGB, note), memoryVerdict(hardware.memoryGB)},
        {QStringLiteral("hdd"), QStringLiteral("%1 GB frei").arg(hardware.freeDiskGB), diskSubtitle(needed),
         diskVerdict(hardware.freeDiskGB, needed)},
    };
}

QList<MacStepModel::HardwareRow> MacStepModel::rows(const SetupManager &setup)
{
    const SetupPlan plan = setup.plan();
    // Pictures count as made here when the flux engine runs here.
    const QString note = memoryNote(plan, setup.recommendations().list(), setup.runsHere(EngineKind::flux),
                                    musicRunsHere(setup));
    return rows(setup.hardware(), note, neededGB(setup));
}

QString MacStepModel::cleanName(const QString &typed)
{
    QString name = typed;
    // Control characters, tabs and line breaks among them, become spaces first, so a pasted
    // "Büro\n" ends as "Büro" after trimming.
    for (QChar &c : name)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    qsizetype from = 0;
    qsizetype to = name.size();
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (from < to && blank(name.at(from)))
        ++from;
    while (to > from && blank(name.at(to - 1)))
        --to;
    return name.mid(from, to - from);
}

// Counts UTF-8 bytes, not characters: "Büro" is 5 bytes; 63 bytes pass and 64 fail.
bool MacStepModel::isTooLong(const QString &cleaned) { return cleaned.toUtf8().size() > 63; }

QString MacStepModel::tooLongMessage()
{
    return QStringLiteral("Der Name ist zu lang – höchstens 63 Byte (Umlaute zählen doppelt).");
}

MacStepModel::NameOutcome MacStepModel::commitName(const QString &typed)
{
    const QString name = cleanName(typed);
    // Length is checked before emptiness, and every other outcome clears the error, including an
    // empty name.
    if (isTooLong(name)) {
        setError(tooLongMessage());
        return NameOutcome::tooLong;
    }
    setError({});
    // An empty name is neither stored nor reported; the previously stored name stays.
    if (name.isEmpty())
        return NameOutcome::empty;
    // Unchanged names skip both storing and the restart.
    if (name == Settings::instanceName())
        return NameOutcome::unchanged;
    Settings::setInstanceName(name);
    // With no callback the name is still stored, only without a restart.
    if (m_restart)
        m_restart();
    return NameOutcome::stored;
}

void MacStepModel::setError(const QString &error)
{
    // No signal for an unchanged error, so further keystrokes on a too-long name do not re-emit.
    if (error == m_error)
        return;
    m_error = error;
    emit errorChanged();
}
