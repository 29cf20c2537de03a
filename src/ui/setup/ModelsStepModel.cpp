/*
 * Computes everything the models step shows, from the setup runner, engine control and setup
 * manager: its rows, header text and notes. It also applies a ticked or unticked box back to the
 * runner. rows() lists in a fixed order: an optional row for a model a found engine already holds,
 * the text model row, the recommended and other chosen catalogue models, then the extras. No state
 * is kept beyond the three pointers, so every call reflects the current values and a rebuild picks
 * up each change.
 */
#include "ui/setup/ModelsStepModel.h"

#include "core/config/Engine.h"
#include "core/config/EngineKind.h"
#include "core/config/LocalTextModel.h"
#include "core/config/ModelCatalog.h"
#include "core/engines/control/EngineControl.h"
#include "core/installs/TextEngineInstall.h"
#include "core/setup/GigabyteText.h"
#include "core/setup/Recommendations.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"
#include "ui/setup/StepFormat.h"


namespace {

// Key of the text model row; the same string is used as the id in isModelChosen and
// setModelChosen.
const QString textMarker = QStringLiteral("text-model");

} // namespace

ModelsStepModel::ModelsStepModel(const WindowPieces &pieces)
    : m_runner(pieces.runner), m_control(pieces.control), m_manager(pieces.setup)
{
}

QList<ModelsStepModel::Row> ModelsStepModel::rows() const
{
    QList<Row> rows;
    if (const std::optional<Row> present = presentRow())
        rows.append(*present);
    const std::optional<Engine> textEngine = m_runner->textEngine();
    // The text row appears when the text engine will be there or the plan's model is already
    // present.
    if ((textEngine && m_runner->willHaveEngine(textEngine->kind)) || m_runner->textModelPresent())
        rows.append(textRow());

    // An installed row shows "installiert" even while an activity exists, but the progress line
    // follows any activity; the error is keyed by the row's key and is empty when none is
    // recorded.
    const auto downloadState = [this](Row &row, double gb) {
        const auto activity = m_control->activity().find(row.key);
        if (row.installed) {
            row.trailing = QStringLiteral("installiert");
        } else if (activity != m_control->activity().end()) {
            row.trailing = activity->text;
            row.trailingIsStatus = true;
        } else {
            row.trailing = gigabyteText(1, gb);
        }
        if (activity != m_control->activity().end()) {
            row.progressLine = true;
            row.progress = activity->progress;
        }
        row.error = m_control->errors().value(row.key);
    };

    const QList<CatalogModel> catalogue = m_runner->recommendedModels() + m_runner->otherChosenModels();
    const QList<SetupRunner::ExtraModel> &extras = m_runner->extras();
    for (int i = 0; i < catalogue.size(); ++i) {
        const CatalogModel &model = catalogue[i];
        Row row;
        row.kind = Row::Kind::catalogue;
        row.key = model.id;
        row.title = model.label;
        row.subtitle = catalogueSubtitle(model);
        row.installed = CatalogModel::isDownloaded(model);
        row.checked = m_runner->isModelChosen(model.id);
        downloadState(row, model.sizeGB);
        // Each catalogue row gets a divider except the last row of the whole box: with three
        // catalogue rows and no extras only the third lacks one, and with extras it has one too.
        row.divider = !(i == catalogue.size() - 1 && extras.isEmpty());
        rows.append(row);
    }
    for (int i = 0; i < extras.size(); ++i) {
        const SetupRunner::ExtraModel &extra = extras[i];
        Row row;
        row.kind = Row::Kind::extra;
        row.key = extra.repo;
        row.title = extra.label;
        const std::optional<Engine> engine = m_runner->textEngine();
        // The subtitle names the text engine, or falls back to the default name when there is none
        // or it is tessroText.
        row.subtitle = engine && engine->kind != EngineKind::tessroText ? extraSubtitle(engine->name) : extraSubtitle();
        row.installed = m_runner->extraPresent(extra.repo);
        // Extras are always ticked; unticking removes them, and the box is locked while their
        // download runs.
        row.checked = true;
        row.checkEnabled = !m_control->activity().contains(extra.repo);
        downloadState(row, extra.gb);
        row.divider = i != extras.size() - 1;
        rows.append(row);
    }
    return rows;
}

std::optional<ModelsStepModel::Row> ModelsStepModel::presentRow() const
{
    // A found Ollama or LM Studio that holds a model answers text with it
    // unless the plan's model is there too.
    const std::optional<Engine> engine = m_runner->textEngine();
    // A row appears only when the text engine lists its models, is found, and the plan's own model
    // is absent.
    if (!engine || !LocalTextModel::loadsListModels(engine->kind) || !m_runner->found(*engine)
        || m_runner->textModelPresent())
        return std::nullopt;
    const QStringList held = m_control->models().value(engine->id);
    if (held.isEmpty())
        return std::nullopt;
    Row row;
    row.kind = Row::Kind::present;
    // Only the first model the engine holds is shown.
    row.key = held.first();
    row.title = held.first();
    // What it does as the engine reports it; text when it says nothing.
    QList<Occasion> occasions = m_control->modelOccasions().value(engine->id).value(held.first());
    if (occasions.isEmpty())
        occasions = {Occasion::text};
    row.subtitle = presentSubtitle(occasions, engine->name);
    row.installed = true;
    row.checked = true;
    // Locked ticked; toggle ignores this kind too.
    row.checkEnabled = false;
    row.trailing = QStringLiteral("installiert");
    return row;
}

ModelsStepModel::Row ModelsStepModel::textRow() const
{
    const SetupPlan plan = m_manager->plan();
    Row row;
    row.kind = Row::Kind::text;
    row.key = textMarker;
    row.title = m_runner->textModelName();
    const std::optional<Engine> engine = m_runner->textEngine();
    if (engine && engine->kind != EngineKind::tessroText) {
        // Images read only with a model that reads them, as the list says of it.
        const auto listed = RecommendationList::findTextModel(plan.textModel, m_manager->recommendations().list().textModels);
        // Vision is left out only when the list knows the model and says it does not read images;
        // an unlisted model gets both occasions.
        const QList<Occasion> occasions = listed && !listed->vision ? QList<Occasion>{Occasion::text}
                                                                    : QList<Occasion>{Occasion::text, Occasion::vision};
        row.subtitle = textSubtitle(occasions, plan.isChoice, engine->name);
    } else {
        row.subtitle = textSubtitle(plan.isChoice);
    }
    row.installed = m_runner->textModelPresent();
    row.checked = m_runner->isModelChosen(textMarker);
    const auto status = m_manager->status().find(SetupManager::Item::textModel);
    const bool known = status != m_manager->status().end();
    // Precedence: installed, then a running job with its status and progress, then the size with a
    // fit pill.
    if (row.installed) {
        row.trailing = QStringLiteral("installiert");
    } else if (known && status->kind == SetupManager::Status::Case::working) {
        row.trailing = status->text;
        row.trailingIsStatus = true;
        row.trailingProgress = status->progress;
    } else {
        row.trailing = gigabyteText(1, m_runner->textModelGB());
        const Hardware &hardware = m_manager->hardware();
        // No pill when the plan's model fits.
        row.pill = fitPill(plan.textFit, plan.textNeedGB, hardware.usableGB, hardware.freeDiskGB);
    }
    // A failure adds its error line whatever the trailing text shows.
    if (known && status->kind == SetupManager::Status::Case::failed)
        row.error = status->text;
    row.divider = true;  // even as the box's only row
    return row;
}

QString ModelsStepModel::selectedText() const
{
    return QStringLiteral("Ausgewählt: ") + gigabyteText(1, m_runner->selectedGB());
}

QList<Occasion> ModelsStepModel::occasionsWithoutEngine() const
{
    QList<Occasion> missing;
    // Only engines that can run here are worth ticking.
    const auto tickable = [this](EngineKind kind) { return !m_runner->willHaveEngine(kind) && m_runner->runsHere(kind); };
    const std::optional<Engine> textEngine = m_runner->textEngine();
    // Text is missing with no engine at all or an untaken one, unless the model is present or text
    // is already served.
    if ((!textEngine || tickable(textEngine->kind)) && !m_runner->textModelPresent() && !m_runner->textServed())
        missing.append(Occasion::text);
    const SetupPlan plan = m_manager->plan();
    for (const CatalogModel &model : CatalogModel::recommendedExtras(plan.image, plan.music))
        if (tickable(model.engine) && !missing.contains(model.occasion))
            missing.append(model.occasion);
    return missing;
}

QString ModelsStepModel::missingEngineNote() const { return missingEngineNote(occasionsWithoutEngine()); }

QList<Occasion> ModelsStepModel::occasionsWithoutModels() const
{
    QList<Occasion> none;
    for (const Occasion occasion : Occasions::all()) {
        // Text and images read come from the text engine.
        if (occasion == Occasion::text || occasion == Occasion::vision)
            continue;
        const QList<CatalogModel> &all = CatalogModel::all();
        // An occasion is listed when no catalogue model for it has an engine that may be here.
        if (std::none_of(all.begin(), all.end(), [this, occasion](const CatalogModel &model) {
                return model.occasion == occasion && m_runner->mayBeHere(model.engine);
            }))
            none.append(occasion);
    }
    return none;
}

QString ModelsStepModel::nothingHereNote() const { return nothingHereNote(occasionsWithoutModels()); }

QString ModelsStepModel::nothingHereNote(const QList<Occasion> &occasions)
{
    // Empty for an empty list, so the step adds no label.
    if (occasions.isEmpty())
        return {};
    return StepFormat::occasionWords(occasions)
         + QStringLiteral(": dafür gibt es auf diesem System kein Modell zum Laden – das übernimmt ein Dienst im Netz "
                          "oder ein anderer Rechner („Engine hinzufügen“ auf der Seite „Engines“).");
}

QString ModelsStepModel::missingEngineNote(const QList<Occasion> &occasions)
{
    if (occasions.isEmpty())
        return {};
    return QStringLiteral("Keine Engine gewählt für: ") + StepFormat::occasionWords(occasions)
         + QStringLiteral(" – im Schritt „Engines“ anhaken.");
}

void ModelsStepModel::toggle(const Row &row, bool on) const
{
    // Present rows are ignored, and extras only react to unticking; every other row goes to the
    // runner keyed by its id or the text marker.
    if (row.kind == Row::Kind::present)
        return;
    if (row.kind == Row::Kind::extra) {
        if (!on)
            m_runner->removeExtras(row.key);
        return;
    }
    m_runner->setModelChosen(row.key, on);
}

std::optional<ModelsStepModel::Pill> ModelsStepModel::fitPill(Fit fit, double needGB, qint64 usableGB,
                                                              qint64 freeDiskGB)
{
    Pill pill;
    // Example: tight with a need of 12.4 GB, 24 GB usable and 100 GB free gives "knapp" with help
    // naming 12, 24 and 100 GB.
    switch (fit) {
    case Fit::fits: return std::nullopt;
    case Fit::tight: pill = {QStringLiteral("knapp"), ViewStyle::Tint::orange, {}}; break;
    case Fit::tooBig: pill = {QStringLiteral("zu groß"), ViewStyle::Tint::red, {}}; break;
    case Fit::noDisk: pill = {QStringLiteral("zu wenig Platz"), ViewStyle::Tint::red, {}}; break;
    }
    pill.help = QStringLiteral("Braucht beim Rechnen rund %1 GB; dieser Rechner hat %2 GB für Modelle und %3 GB frei.")
                    .arg(StepFormat::wholeNumber(needGB))
                    .arg(usableGB)
                    .arg(freeDiskGB);
    return pill;
}

QString ModelsStepModel::catalogueSubtitle(const CatalogModel &model)
{
    return Occasions::title(model.occasion) + QStringLiteral(" · ") + model.license;
}

// The default engine name used where no other text engine applies.
QString ModelsStepModel::extraSubtitle() { return extraSubtitle(QStringLiteral("Tessro Text")); }

QString ModelsStepModel::extraSubtitle(const QString &engineName)
{
    return QStringLiteral("Text generieren · ") + engineName + QStringLiteral(" · zusätzlich");
}

QString ModelsStepModel::textSubtitle(const QList<Occasion> &occasions, bool isChoice, const QString &engineName)
{
    return StepFormat::occasionWords(occasions) + QStringLiteral(" · ") + engineName + QStringLiteral(" · ")
         + (isChoice ? QStringLiteral("deine Auswahl") : QStringLiteral("empfohlen"));
}

QString ModelsStepModel::presentSubtitle(const QList<Occasion> &occasions, const QString &engineName)
{
    return StepFormat::occasionWords(occasions) + QStringLiteral(" · schon in ") + engineName
         + QStringLiteral(" – Text nutzt dieses Modell");
}

QString ModelsStepModel::textSubtitle(bool isChoice)
{
    return QStringLiteral("Text generieren, Bild erkennen · Tessro Text · ")
         + (isChoice ? QStringLiteral("deine Auswahl") : QStringLiteral("empfohlen"));
}

QString ModelsStepModel::title() { return QStringLiteral("Modelle laden"); }

QString ModelsStepModel::shownText() const
{
    // Order: the general text when tessroText runs here; then text served without an engine; then
    // no engine at all; otherwise a text naming the engine.
    if (m_runner->runsHere(EngineKind::tessroText))
        return text();
    const std::optional<Engine> engine = m_runner->textEngine();
    if (!engine && m_runner->textServed())
        return QStringLiteral("Text hat schon eine Engine; ein Textmodell für Ollama oder LM Studio brauchst du dafür "
                              "nicht. Die angehakten Modelle lädt Tessro am Ende mit „Einrichten und laden“ im "
                              "Hintergrund.");
    if (!engine)
        return QStringLiteral("Für ein Textmodell braucht es Ollama oder LM Studio – im Schritt „Engines“ anhaken. Die "
                              "angehakten Modelle lädt Tessro am Ende mit „Einrichten und laden“ im Hintergrund.");
    return QStringLiteral("Diese Modelle empfiehlt Tessro für diesen Rechner; das Textmodell lädt ") + engine->name
         + QStringLiteral(". Die angehakten lädt Tessro am Ende mit „Einrichten und laden“ – das läuft im Hintergrund "
                          "weiter, du musst nicht warten.");
}

QString ModelsStepModel::text()
{
    return QStringLiteral("Diese Modelle empfiehlt Tessro für diesen Rechner. Mit „Weiter“ lädt es die angehakten – das "
                          "läuft im Hintergrund weiter, du musst nicht warten.");
}

QString ModelsStepModel::moreModelsLabel() { return QStringLiteral("Weitere Modelle …"); }
