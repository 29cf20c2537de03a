#include "ui/pages/audio/MusicOrderView.h"

#include "core/service/JobStore.h"
#include "ui/pages/audio/AudioOrders.h"
#include "ui/pages/audio/AudioVersionTexts.h"
#include "ui/pages/audio/AutoplayToggle.h"
#include "ui/pages/audio/LengthMenu.h"
#include "ui/pages/audio/MusicOrderModel.h"
#include "ui/pages/audio/MusicSettings.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/RecipeCheck.h"
#include "ui/widgets/RecipeDisclosure.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipeHistory.h"
#include "ui/widgets/RecipeOptions.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/SeedMenu.h"
#include "ui/widgets/StepsMenu.h"
#include "ui/widgets/ViewStyle.h"

#include <QLabel>

using Recipe = MusicOrderModel::Recipe;

namespace {
const QList<qint64> stepOptions{8, 15, 20, 30, 40, 50, 60};
}

MusicOrderView::MusicOrderView(JobStore *store, const Order &order, QWidget *parent)
    : AudioOrderView(store, new MusicOrderModel(store, order), Page::music, new MusicSettings(store), parent)
{
    setObjectName(QStringLiteral("musicOrderView"));
    m_model = static_cast<MusicOrderModel *>(orderModel());
    start();
}

QString MusicOrderView::detailsText(const Job &version) const { return AudioVersionTexts::musicDetailsText(version); }

void MusicOrderView::buildRecipe()
{
    const Job base = m_model->selectedVersion();
    const Recipe &recipe = m_model->recipe();
    const QString number = QString::number(base.version.value_or(1));
    auto *panel = new RecipePanel(QStringLiteral("Nächste Version"), QStringLiteral("aus Version ") + number);
    auto edit = [this](const std::function<void(Recipe &)> &change) {
        if (m_refreshing)
            return;
        Recipe next = m_model->recipe();
        change(next);
        m_model->setRecipe(next);
    };

    m_wish = new RecipeTextBox(QStringLiteral("Was soll anders werden?"),
                               QStringLiteral("Etwa: ruhiger, Klavier statt Gitarre …"), 5, 16, false, false, false, panel);
    m_wish->setText(recipe.wish);
    connect(m_wish, &RecipeTextBox::textChanged, this, [edit](const QString &text) { edit([&](Recipe &r) { r.wish = text; }); });
    panel->addContent(m_wish);
    panel->addContent(new RecipeHistory(m_model->order().wishHistory(base)));
    m_lyrics = new RecipeTextBox(QStringLiteral("Liedtext"), QStringLiteral("leer = instrumental"), 3, 14, false, false,
                                 true, panel);
    m_lyrics->setText(recipe.lyrics);
    connect(m_lyrics, &RecipeTextBox::textChanged, this,
            [edit](const QString &text) { edit([&](Recipe &r) { r.lyrics = text; }); });
    panel->addContent(m_lyrics);
    m_caption = new RecipeTextBox(QStringLiteral("Stilangabe"), QString(), 3, 10, false, true, false);
    m_caption->setText(recipe.caption);
    connect(m_caption, &RecipeTextBox::textChanged, this,
            [edit](const QString &text) { edit([&](Recipe &r) { r.caption = text; }); });
    m_captionGroup = new RecipeDisclosure(QStringLiteral("Stilangabe an das Musikmodell (Englisch)"), false, m_caption);
    panel->addContent(m_captionGroup);

    m_options = new RecipeOptions(QStringLiteral("Optionen"), {}, false);
    auto *who = whoSection(base, Occasion::music, recipe.engine, recipe.model,
                           [this](const std::optional<QString> &engine, const std::optional<QString> &model) {
                               Recipe next = m_model->recipe();
                               next.engine = engine;
                               next.model = model;
                               m_model->setRecipe(next);
                           });
    m_options->addContent(who);

    auto *music = new RecipeSection(QStringLiteral("Musik"));
    m_length = new LengthMenu(recipe.seconds, false);
    connect(m_length, &LengthMenu::secondsChosen, this, [edit](double seconds) { edit([&](Recipe &r) { r.seconds = seconds; }); });
    m_lengthRow = new RecipeRow(QStringLiteral("Länge"), false, m_length);
    music->addContent(m_lengthRow);
    m_steps = new StepsMenu(recipe.steps, stepOptions, false);
    m_steps->setAccessibleName(QStringLiteral("Schritte"));
    connect(m_steps, &StepsMenu::stepsChosen, this, [edit](qint64 steps) { edit([&](Recipe &r) { r.steps = steps; }); });
    m_stepsRow = new RecipeRow(QStringLiteral("Schritte"), false, m_steps);
    music->addContent(m_stepsRow);
    m_seed = new SeedMenu(recipe.newSeed, base.seed);
    m_seed->setAccessibleName(QStringLiteral("Startwert"));
    connect(m_seed, &SeedMenu::newSeedChanged, this, [edit](bool on) { edit([&](Recipe &r) { r.newSeed = on; }); });
    m_seedRow = new RecipeRow(QStringLiteral("Startwert"), false, m_seed);
    music->addContent(m_seedRow);
    m_options->addContent(music);

    auto *after = afterSection(base, recipe.replace, [edit](bool on) { edit([&](Recipe &r) { r.replace = on; }); });
    m_options->addContent(after);
    panel->addContent(m_options);

    RecipeFooter::Inputs inputs;
    MusicOrderModel *model = m_model;
    inputs.primary = [model] { [[maybe_unused]] auto task = model->makeNextVersion(model->selectedVersion()); };
    inputs.regenerate = [model] { model->regenerateVersion(model->selectedVersion()); };
    inputs.regenerateHelp = QStringLiteral("Stilangabe und Liedtext wie Version ") + number
        + QStringLiteral(", neuer Startwert – mit Engine, Länge und Schritten aus den Parametern.");
    setRecipe(panel, new RecipeFooter(inputs, panel));
    refreshRecipe();
}

void MusicOrderView::refreshRecipe()
{
    if (!footer())
        return;
    const bool was = m_refreshing;
    m_refreshing = true;
    const Job base = m_model->selectedVersion();
    const Recipe &recipe = m_model->recipe();
    m_wish->setChanged(!recipe.wish.trimmed().isEmpty());
    m_lyrics->setChanged(MusicOrderModel::lyricsDiffer(recipe, base));
    const bool caption = MusicOrderModel::captionDiffers(recipe, base);
    m_caption->setChanged(caption);
    m_captionGroup->setChanged(caption);
    m_options->setSummary(MusicOrderModel::optionsSummary(recipe, base));
    m_options->setChanged(MusicOrderModel::optionsChanged(recipe, base));
    refreshShared(base, recipe.engine, recipe.model, recipe.replace);
    const bool length = recipe.seconds != MusicOrderModel::versionSeconds(base);
    m_length->setSeconds(recipe.seconds);
    m_length->setChanged(length);
    m_lengthRow->setChanged(length);
    const bool steps = recipe.steps != base.steps;
    m_steps->setSteps(recipe.steps);
    m_steps->setChanged(steps);
    m_stepsRow->setChanged(steps);
    m_seed->setNewSeed(recipe.newSeed);
    m_seedRow->setChanged(recipe.newSeed);

    const bool writing = m_model->isWriting();
    RecipeFooter::Inputs inputs = footer()->inputs();
    inputs.changes = MusicOrderModel::changes(recipe, base);
    inputs.base = base.version.value_or(1);
    inputs.status = writing ? std::optional<QString>(QStringLiteral("Die Stilangabe wird angepasst …")) : std::nullopt;
    inputs.busy = writing;
    inputs.primaryTitle = m_model->primaryTitle(base, recipe.replace);
    inputs.primaryEnabled = m_model->primaryEnabled(base);
    inputs.regenerateEnabled = m_model->regenerateEnabled(base);
    footer()->setInputs(inputs);
    m_refreshing = was;
}
