/*
 * Shows one image order: the constructor builds an ImageOrderModel over the order and wires it up.
 * A recipe preset rebuilds the recipe panel, while a model change or a change in the image model
 * lists only refreshes it. Order, version choice and the texts of a version are handed to the
 * model and its static helpers. The shown version's content goes on a Stage, and a finished
 * picture gets copy and save actions. buildRecipe creates the panel widgets from the recipe as it
 * stands and each widget writes back through a recipe editor; refreshRecipe then marks what
 * differs from the base version and updates the footer.
 */
#include "ui/pages/image/ImageOrderView.h"

#include "core/config/ModelCatalog.h"
#include "core/service/JobActions.h"
#include "ui/pages/image/ImageOrderModel.h"
#include "ui/pages/image/ImageStageContent.h"
#include "ui/widgets/ImageFormatMenu.h"
#include "ui/widgets/ImageSettings.h"
#include "ui/widgets/ImageStyleMenu.h"
#include "ui/widgets/RecipeDisclosure.h"
#include "ui/widgets/RecipeHistory.h"
#include "ui/widgets/RecipeOptions.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/ResultActions.h"
#include "ui/widgets/ResultFiles.h"
#include "ui/widgets/Stage.h"
#include "ui/widgets/ViewStyle.h"

#include <QCheckBox>

namespace {

// The step counts the steps menu offers, passed to addStepsAndSeed in pictureSection.
const QList<qint64> stepOptions{1, 2, 3, 4, 6, 8, 12};
using Recipe = ImageOrderModel::Recipe;

} // namespace

// m_choices is the image list of the pieces' model choices, so the reference checkbox and
// modelEntry only ever see image models.
ImageOrderView::ImageOrderView(const WindowPieces &pieces, const Order &order, QWidget *parent)
    : MediaOrderView(Page::image, pieces, new ImageSettings(pieces), parent), m_choices(pieces.modelChoices->image),
      m_model(new ImageOrderModel(pieces, order, this))
{
    setObjectName(QStringLiteral("imageOrderView"));
    // Widgets take their starting values only when built (the style menu from recipe.style, the
    // format menu from width and height), so a preset rebuilds the whole panel, while other
    // changes only refresh marks and texts.
    connect(m_model, &ImageOrderModel::recipePreset, this, &ImageOrderView::buildRecipe);
    connect(m_model, &ImageOrderModel::changed, this, &ImageOrderView::refresh);
    // A changed image model list can change whether the chosen model takes images, which decides
    // whether the reference checkbox is enabled.
    connect(&m_choices, &ModelChoices::changed, this, &ImageOrderView::refreshRecipe);
    buildRecipe();
    refresh();
}

QUuid ImageOrderView::orderID() const { return m_model->order().id; }

void ImageOrderView::setOrder(const Order &order) { m_model->setOrder(order); }

const Order &ImageOrderView::order() const { return m_model->order(); }

Job ImageOrderView::shownVersion() const { return m_model->selectedVersion(); }

void ImageOrderView::selectVersion(const QUuid &version) { m_model->select(version); }

std::optional<QString> ImageOrderView::problem() const { return m_model->problem(); }

void ImageOrderView::showStage(const Job &shown)
{
    // The stage key joins id, file, state kind and start time with '|'. A running version that
    // finishes changes both kind and file and gets new content, while repeated calls for an
    // unchanged version keep the stage as it is.
    const QString file = shown.fileURL ? shown.fileURL->toString() : QString();
    const QString stageKey = shown.id.toString() + u'|' + file + u'|' + QString::number(int(shown.state.kind)) + u'|'
        + (shown.startedAt ? shown.startedAt->toString(Qt::ISODate) : QString());
    if (stageKey == m_stageKey && m_stage)
        return;
    m_stageKey = stageKey;
    // The first call creates the Stage in center() and places it; later calls only swap its
    // content.
    if (!m_stage) {
        m_stage = new Stage(400, ImageStageContent::of(shown, m_store), center());
        placeStage(m_stage);
    } else {
        m_stage->setContent(ImageStageContent::of(shown, m_store));
    }
}

QString ImageOrderView::metaText(const Job &version, const QDateTime &now) const
{
    return ImageOrderModel::metaText(version, now);
}

QString ImageOrderView::metaSymbol(const Job &version) const { return ImageOrderModel::metaSymbol(version); }

QWidget *ImageOrderView::barActions(const Job &shown)
{
    // Only a finished version with a file gets actions; any other version gets none.
    if (shown.state.kind != Job::State::Case::finished || !shown.fileURL)
        return nullptr;
    const QUrl url = *shown.fileURL;
    const QString name = exportName(shown);
    // The save action captures url and name by value and the view as a QPointer, which reads null
    // once the view is destroyed.
    QPointer<QWidget> self(this);
    return new ResultActions(
        QStringLiteral("Bild"), [url] { return ResultFiles::copyImageToPasteboard(url); },
        [url, name, self, store = m_store] { ResultFiles::saveFileCopy(url, name, store, self); }, url);
}

QString ImageOrderView::detailsText(const Job &version) const { return ImageOrderModel::detailsText(version); }

VersionRow ImageOrderView::versionRow(const Job &version, const QDateTime &now) const
{
    return ImageOrderModel::row(version, m_model->order(), now);
}

void ImageOrderView::buildRecipe()
{
    // The base is the version selected at build time; without a version number it counts as 1,
    // both in the panel and in the regenerate hint.
    const Job base = m_model->selectedVersion();
    const Recipe &recipe = m_model->recipe();
    const QString number = QString::number(base.version.value_or(1));
    auto *panel = nextVersionPanel(base.version.value_or(1));
    const auto edit = recipeEditor(m_model);

    m_wish = boundText(m_model,
                       new RecipeTextBox(QStringLiteral("Was soll anders werden?"),
                                         QStringLiteral("Etwa: abends statt morgens, ohne Möwen …"), 6, 18, false, false,
                                         false, panel),
                       &Recipe::wish);
    panel->addContent(m_wish);
    panel->addContent(new RecipeHistory(m_model->order().wishHistory(base)));

    m_prompt = boundText(m_model, new RecipeTextBox(QStringLiteral("Prompt"), QString(), 3, 14, false, true, false),
                         &Recipe::prompt);
    m_promptGroup = new RecipeDisclosure(QStringLiteral("Prompt an das Bildmodell (Englisch)"), false, m_prompt);
    panel->addContent(m_promptGroup);

    m_options = new RecipeOptions(QStringLiteral("Optionen"), {}, false);
    const Role role = ImageOrderModel::role(base);
    // The engine shown as current is the base's own engine, else the id of its role's resolved
    // engine; the picker sets engine and model together in one edit.
    m_options->addContent(whoSection(base, role, Occasion::image, base.engine.value_or(role.resolvedEngine().id),
                                     recipe.engine, recipe.model,
                                     [edit](const std::optional<QString> &engine, const std::optional<QString> &model) {
                                         edit([&](Recipe &r) {
                                             r.engine = engine;
                                             r.model = model;
                                         });
                                     }));
    m_options->addContent(pictureSection(base));
    m_options->addContent(afterSection(base, recipe.replace, [edit](bool on) { edit([&](Recipe &r) { r.replace = on; }); }));
    panel->addContent(m_options);

    // The lambdas capture the model pointer, not the view, and fetch selectedVersion at click
    // time, so a click acts on the version selected then rather than the one this panel was built
    // from.
    ImageOrderModel *model = m_model;
    setRecipe(
        panel, [model] { [[maybe_unused]] auto task = model->makeNextVersion(model->selectedVersion()); },
        [model] { model->regenerate(model->selectedVersion()); },
        QStringLiteral("Derselbe Prompt wie Version ") + number
            + QStringLiteral(", neuer Startwert – mit Engine, Format und Schritten aus den Parametern."),
        base.version.value_or(1));
    refreshRecipe();
}

RecipeSection *ImageOrderView::pictureSection(const Job &base)
{
    const Recipe &recipe = m_model->recipe();
    const QString number = QString::number(base.version.value_or(1));
    const auto edit = recipeEditor(m_model);
    // The reference checkbox names the base's version number; its enabled state and tooltip are
    // set later in refreshRecipe, not here.
    auto *picture = new RecipeSection(QStringLiteral("Bild"));
    m_style = new ImageStyleMenu(recipe.style, false);
    m_style->setAccessibleName(QStringLiteral("Stil"));
    connect(m_style, &ImageStyleMenu::styleChosen, this, [edit](const QString &style) { edit([&](Recipe &r) { r.style = style; }); });
    m_styleRow = new RecipeRow(QStringLiteral("Stil"), false, m_style);
    picture->addContent(m_styleRow);
    m_format = new ImageFormatMenu(recipe.width, recipe.height, false);
    m_format->setAccessibleName(QStringLiteral("Format"));
    connect(m_format, &ImageFormatMenu::sizeChosen, this, [edit](qint64 width, qint64 height) {
        edit([&](Recipe &r) {
            r.width = width;
            r.height = height;
        });
    });
    m_formatRow = new RecipeRow(QStringLiteral("Format"), false, m_format);
    picture->addContent(m_formatRow);
    addStepsAndSeed(picture, recipe.steps, stepOptions, recipe.newSeed, base,
                    [edit](qint64 steps) { edit([&](Recipe &r) { r.steps = steps; }); },
                    [edit](bool on) { edit([&](Recipe &r) { r.newSeed = on; }); });
    m_reference = new QCheckBox(QStringLiteral("Version ") + number);
    m_reference->setFont(ViewStyle::system(12));
    m_reference->setAccessibleName(QStringLiteral("Vorlage: Version ") + number);
    m_reference->setChecked(recipe.previousAsReference);
    connect(m_reference, &QCheckBox::toggled, this, [edit](bool on) { edit([&](Recipe &r) { r.previousAsReference = on; }); });
    picture->addContent(new RecipeRow(QStringLiteral("Vorlage"), false, m_reference));
    return picture;
}

// Returns early until a footer exists, since the marks below refer to panel widgets.
void ImageOrderView::refreshRecipe()
{
    if (!footer())
        return;
    const Drawing drawing(this);
    const Job base = m_model->selectedVersion();
    const Recipe &recipe = m_model->recipe();
    // The wish counts as changed only when non-blank after trimming; a wish of spaces alone marks
    // nothing.
    m_wish->setChanged(!recipe.wish.trimmed().isEmpty());
    const bool promptChanged = ImageOrderModel::promptChanged(recipe, base);
    m_prompt->setChanged(promptChanged);
    m_promptGroup->setChanged(promptChanged);
    m_options->setSummary(ImageOrderModel::optionsSummary(recipe, base));
    m_options->setChanged(ImageOrderModel::optionsChanged(recipe, base));
    refreshShared(base, recipe.engine, recipe.model, recipe.replace);
    const bool style = ImageOrderModel::styleChanged(recipe, base);
    m_style->setChanged(style);
    m_styleRow->setChanged(style);
    const bool format = ImageOrderModel::formatChanged(recipe, base);
    m_format->setChanged(format);
    m_formatRow->setChanged(format);
    // Steps count as changed whenever they differ from the base's steps.
    refreshStepsAndSeed(recipe.steps, recipe.steps != base.steps, recipe.newSeed);

    // The reference is offered only when the next version's model entry accepts images and the
    // base has a file; the tooltip depends on the model alone, so a model that takes images still
    // shows the positive text when the base has no file.
    const std::optional<ModelChoice> entry = ImageOrderModel::modelEntry(recipe, base, m_choices);
    const bool accepts = entry && entry->acceptsImages;
    m_reference->setEnabled(accepts && base.fileURL.has_value());
    m_reference->setToolTip(accepts ? QStringLiteral("Das Bild dieser Version geht mit – das Modell ändert dann dieses "
                                                     "Bild, statt ein neues zu malen.")
                                    : QStringLiteral("Das gewählte Modell nimmt keine Bilder an. Unter „Engine · Modell“ "
                                                     "eines mit „nimmt Vorlagen“ wählen."));

    // While the model is writing, the footer shows that the prompt is being revised; the changes
    // list, version number, titles and enabled states come from the model for the same base.
    refreshFooter({ImageOrderModel::changes(recipe, base), base.version.value_or(1),
                   m_model->isWriting() ? std::optional<QString>(QStringLiteral("Der Prompt wird angepasst …"))
                                        : std::nullopt,
                   m_model->primaryTitle(base), m_model->primaryEnabled(base), m_model->regenerateEnabled(base)});
}
