/*
 * Builds and refreshes the "Nächste Version" panel of one music order. buildRecipe creates the
 * widgets once and binds each box and menu to one field of the model's recipe. It also hands the
 * model's makeNextVersion and regenerateVersion to the base as the panel's two actions. On each
 * refresh, refreshRecipe compares the recipe with the selected version and sets the widgets'
 * changed marks, the options summary and the footer state. All of these come from the model's
 * static comparisons.
 */
#include "ui/pages/audio/MusicOrderView.h"

#include "core/service/JobActions.h"
#include "ui/pages/audio/AudioVersionTexts.h"
#include "ui/pages/audio/LengthMenu.h"
#include "ui/pages/audio/MusicOrderModel.h"
#include "ui/pages/audio/MusicSettings.h"
#include "ui/widgets/RecipeDisclosure.h"
#include "ui/widgets/RecipeHistory.h"
#include "ui/widgets/RecipeOptions.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/ViewStyle.h"

#include <QLabel>

using Recipe = MusicOrderModel::Recipe;

namespace {
// Step counts offered in the steps menu.
const QList<qint64> stepOptions{8, 15, 20, 30, 40, 50, 60};
}

MusicOrderView::MusicOrderView(const WindowPieces &pieces, const Order &order, QWidget *parent)
    : AudioOrderView(pieces, new MusicOrderModel(pieces, order), Page::music, new MusicSettings(pieces.store), parent)
{
    setObjectName(QStringLiteral("musicOrderView"));
    // The cast holds because the base was handed a MusicOrderModel in the initializer above.
    m_model = static_cast<MusicOrderModel *>(orderModel());
    start();
}

QString MusicOrderView::detailsText(const Job &version) const { return AudioVersionTexts::musicDetailsText(version); }

void MusicOrderView::buildRecipe()
{
    // The panel is built for the version selected now. Its number falls back to 1 when the version
    // has none.
    const Job base = m_model->selectedVersion();
    const Recipe &recipe = m_model->recipe();
    const QString number = QString::number(base.version.value_or(1));
    auto *panel = nextVersionPanel(base.version.value_or(1));
    // Each control below changes the recipe through edit, passing a lambda that sets its own
    // field.
    const auto edit = recipeEditor(m_model);

    // Each boundText call pairs a text box with the Recipe field it edits.
    m_wish = boundText(m_model,
                       new RecipeTextBox(QStringLiteral("Was soll anders werden?"),
                                         QStringLiteral("Etwa: ruhiger, Klavier statt Gitarre …"), 5, 16, false, false, false, panel),
                       &Recipe::wish);
    panel->addContent(m_wish);
    panel->addContent(new RecipeHistory(m_model->order().wishHistory(base)));
    // The placeholder states that empty lyrics mean an instrumental piece.
    m_lyrics = boundText(m_model,
                         new RecipeTextBox(QStringLiteral("Liedtext"), QStringLiteral("leer = instrumental"), 3, 14, false,
                                           false, true, panel),
                         &Recipe::lyrics);
    panel->addContent(m_lyrics);
    // The caption box is created without a parent and placed in the disclosure group, which goes
    // into the panel.
    m_caption = boundText(m_model, new RecipeTextBox(QStringLiteral("Stilangabe"), QString(), 3, 10, false, true, false),
                          &Recipe::caption);
    m_captionGroup = new RecipeDisclosure(QStringLiteral("Stilangabe an das Musikmodell (Englisch)"), false, m_caption);
    panel->addContent(m_captionGroup);

    m_options = new RecipeOptions(QStringLiteral("Optionen"), {}, false);
    m_options->addContent(whoSection(base, Occasion::music, recipe.engine, recipe.model,
                                     [edit](const std::optional<QString> &engine, const std::optional<QString> &model) {
                                         // Engine and model from the chip are written in a single
                                         // edit.
                                         edit([&](Recipe &r) {
                                             r.engine = engine;
                                             r.model = model;
                                         });
                                     }));

    auto *music = new RecipeSection(QStringLiteral("Musik"));
    m_length = new LengthMenu(recipe.seconds, false);
    // The menu reports chosen seconds into the recipe, and refreshRecipe pushes the recipe's
    // seconds back with setSeconds.
    connect(m_length, &LengthMenu::secondsChosen, this, [edit](double seconds) { edit([&](Recipe &r) { r.seconds = seconds; }); });
    m_lengthRow = new RecipeRow(QStringLiteral("Länge"), false, m_length);
    music->addContent(m_lengthRow);
    addStepsAndSeed(music, recipe.steps, stepOptions, recipe.newSeed, base,
                    [edit](qint64 steps) { edit([&](Recipe &r) { r.steps = steps; }); },
                    [edit](bool on) { edit([&](Recipe &r) { r.newSeed = on; }); });
    m_options->addContent(music);
    m_options->addContent(afterSection(base, recipe.replace, [edit](bool on) { edit([&](Recipe &r) { r.replace = on; }); }));
    panel->addContent(m_options);

    MusicOrderModel *model = m_model;
    // The task returned by the coroutine is discarded and the coroutine continues on its own. Both
    // actions read the version selected at press time, not the one selected at build time.
    setRecipe(
        panel, [model] { [[maybe_unused]] auto task = model->makeNextVersion(model->selectedVersion()); },
        [model] { model->regenerateVersion(model->selectedVersion()); },
        QStringLiteral("Stilangabe und Liedtext wie Version ") + number
            + QStringLiteral(", neuer Startwert – mit Engine, Länge und Schritten aus den Parametern."));
    // Marks the new widgets from the current recipe right after building.
    refreshRecipe();
}

void MusicOrderView::refreshRecipe()
{
    // Returns while the base has no footer yet. The recipe widget pointers start as null.
    if (!footer())
        return;
    const Drawing drawing(this);
    const Job base = m_model->selectedVersion();
    const Recipe &recipe = m_model->recipe();
    // A wish is marked whenever it holds text beyond whitespace, as the version has no wish to
    // compare with.
    m_wish->setChanged(!recipe.wish.trimmed().isEmpty());
    m_lyrics->setChanged(MusicOrderModel::lyricsDiffer(recipe, base));
    const bool caption = MusicOrderModel::captionDiffers(recipe, base);
    m_caption->setChanged(caption);
    // The disclosure mirrors the caption box's mark.
    m_captionGroup->setChanged(caption);
    m_options->setSummary(MusicOrderModel::optionsSummary(recipe, base));
    m_options->setChanged(MusicOrderModel::optionsChanged(recipe, base));
    refreshShared(base, recipe.engine, recipe.model, recipe.replace);
    // The length is compared with versionSeconds. A recipe of 60 seconds against a version without
    // requested length is therefore no change.
    const bool length = recipe.seconds != MusicOrderModel::versionSeconds(base);
    m_length->setSeconds(recipe.seconds);
    m_length->setChanged(length);
    m_lengthRow->setChanged(length);
    refreshStepsAndSeed(recipe.steps, recipe.steps != base.steps, recipe.newSeed);

    // The footer receives the change list and the version number (1 if none). It shows a status
    // only while the caption is being rewritten. The title depends on replace, and both buttons
    // get their enabled states.
    refreshFooter({MusicOrderModel::changes(recipe, base), base.version.value_or(1),
                   m_model->isWriting() ? std::optional<QString>(QStringLiteral("Die Stilangabe wird angepasst …"))
                                        : std::nullopt,
                   m_model->primaryTitle(base, recipe.replace), m_model->primaryEnabled(base),
                   m_model->regenerateEnabled(base)});
}
