/*
 * Builds the curated tab: a filter row, a divider and a scrolling list that rebuild() fills again
 * from the ModelChooserModel after each change reported through followModel. rebuild() makes a
 * fresh content widget holding a section of text models, then one section for each of image,
 * speech, transcription and music, or a single notice when none has rows, and hands it to
 * replaceList. textRow and catalogRow both start a row with startRow, add an info column of name,
 * marks, note and details, a size label and a 92-wide fit column, then the action and link
 * columns, and attach a PickOnTap built from the row's pick. The collecting mode decides which
 * mark sits beside the name and whether a row gets a load action.
 */
#include "ui/pages/models/CuratedTab.h"

#include "core/engines/control/EngineControl.h"
#include "core/setup/GigabyteText.h"
#include "ui/widgets/BrandColors.h"
#include "ui/pages/models/ChooserPieces.h"
#include "ui/pages/models/PickOnTap.h"
#include "ui/pages/models/Tag.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

using namespace ChooserPieces;

// In the collecting mode the pick tag takes the mark's place; pickTag gives none for an open pick.
// In the direct mode only a recommended model gets "empfohlen", else null, which titleLine skips.
QWidget *CuratedTab::mark(const ModelChooserModel::Pick &pick, bool recommended, QWidget *row) const
{
    if (m_model->collecting())
        return pickTag(pick, row);
    return recommended ? new Tag(QStringLiteral("empfohlen"), BrandColors::brand(palette()), row) : nullptr;
}

QVBoxLayout *CuratedTab::infoColumn(QWidget *row, const QString &title, const QList<QWidget *> &marks,
                                    const QString &note, const QString &details) const
{
    auto *info = new QVBoxLayout;
    info->setSpacing(3);
    info->addLayout(titleLine(row, title, marks));
    QLabel *noteText = label(note, TextStyle::caption, secondary(palette()), row);
    noteText->setWordWrap(true);
    info->addWidget(noteText);
    info->addWidget(label(details, TextStyle::caption2, tertiary(palette()), row));
    return info;
}

// m_scroll must exist before the first rebuild(), since rebuild() hands its list to
// replaceList(m_scroll, …); the direct rebuild() fills the tab at once instead of waiting for a
// change.
CuratedTab::CuratedTab(ModelChooserModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("curatedTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *filters = new QWidget(this);
    auto *filterRow = new QHBoxLayout(filters);
    filterRow->setContentsMargins(20, 10, 20, 10);
    filterRow->setSpacing(14);
    addFilterControls(filterRow, model, ModelChooserModel::Tab::curated, filters);
    layout->addWidget(filters);
    layout->addWidget(divider(this));
    m_scroll = listArea(QStringLiteral("curatedList"), this);
    layout->addWidget(m_scroll, 1);
    // m_pending is the tab's own timer, which followModel uses to gather changes into one rebuild.
    followModel(model, this, &m_pending, [this] { rebuild(); });
    rebuild();
}

// The header's top margin of 10 against a bottom margin of 2 keeps it closer to the rows it heads
// than to the section above.
void CuratedTab::addSection(QVBoxLayout *list, const QString &title, QWidget *parent)
{
    QLabel *header = label(title, TextStyle::caption, secondary(palette()), parent);
    QFont f = header->font();
    f.setBold(true);
    header->setFont(f);
    header->setObjectName(QStringLiteral("section"));
    header->setContentsMargins(20, 10, 20, 2);
    list->addWidget(header);
}

void CuratedTab::rebuild()
{
    // Built without a parent; replaceList puts it into the scroll area.
    auto *content = new QWidget;
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 8);
    list->setSpacing(0);

    const QList<ModelChooserModel::TextModel> texts = m_model->shownTextModels();
    // `any` becomes true once any section gets rows, so the notice appears only when the text
    // models and all four occasions are empty.
    bool any = !texts.isEmpty();
    if (!texts.isEmpty()) {
        addSection(list, m_model->textSectionTitle(), content);
        for (const auto &model : texts)
            list->addWidget(textRow(model, content));
    }
    // This fixed order is the order of the sections; an occasion with no shown models gets no
    // header.
    for (Occasion occasion : {Occasion::image, Occasion::speech, Occasion::transcription, Occasion::music}) {
        const QList<CatalogModel> models = m_model->shownCatalogModels(occasion);
        if (models.isEmpty())
            continue;
        any = true;
        addSection(list, ModelChooserModel::purposeLabel(occasion), content);
        for (const CatalogModel &model : models)
            list->addWidget(catalogRow(model, content));
    }
    if (!any) {
        QLabel *empty = label(QStringLiteral("Keine Modelle für diese Auswahl."), TextStyle::callout,
                              secondary(palette()), content);
        empty->setObjectName(QStringLiteral("empty"));
        empty->setContentsMargins(20, 12, 20, 12);
        list->addWidget(empty);
    }
    // The stretch holds the rows at the top when the list is shorter than the visible area.
    list->addStretch(1);
    replaceList(m_scroll, content);
}

QWidget *CuratedTab::textRow(const ModelChooserModel::TextModel &model, QWidget *parent)
{
    const bool collecting = m_model->collecting();
    const ModelChooserModel::Pick pick = m_model->pick(model);
    auto *row = new QWidget(parent);
    // Where Ollama or LM Studio load it: their name for it, the one name the
    // wizard's steps and the occasions use; else the list's label with its repository.
    const std::optional<Engine> local = m_model->localTextEngine();
    // The same title serves as the row's name in startRow and as its shown name.
    const QString title = m_model->textTitle(model);
    QHBoxLayout *columns = startRow(row, QStringLiteral("textRow"), model.key, title, pick, collecting);

    const QList<Engine> holding = m_model->textHolders(model);
    // The first mark may be null; after it comes one engine tag for each engine that holds the
    // model.
    QList<QWidget *> marks{mark(pick, m_model->isRecommended(model), row)};
    for (const Engine &engine : holding)
        marks << engineTag(engine, row);
    // Details read licence, then what the model reads, then the repository only when no local text
    // engine loads it; with licence "MIT", image reading and no local engine this gives "MIT ·
    // Text und Bilder lesen · " followed by the repo.
    columns->addLayout(infoColumn(row, title, marks, model.note,
                                  model.license + QStringLiteral(" · ")
                                      + (m_model->textReadsImages(model) ? QStringLiteral("Text und Bilder lesen")
                                                                         : QStringLiteral("nur Text"))
                                      + (local ? QString() : QStringLiteral(" · ") + model.repo)),
                       1);

    const double size = m_model->textSize(model);
    QLabel *sizeText = label(gigabyteText(1, size), TextStyle::callout, secondary(palette()), row);
    sizeText->setObjectName(QStringLiteral("size"));
    columns->addWidget(sizeText, 0, Qt::AlignTop);

    const Fit fit = m_model->textFit(model);
    Tag *fitMark = fitTag(fit, row);
    // fitTag gives no tag for a model that fits, so only a tight or failing fit carries the
    // explanation, also as its accessible description.
    if (fitMark) {
        fitMark->setToolTip(m_model->textFitHelp(model));
        fitMark->setAccessibleDescription(fitMark->toolTip());
    }
    // The 92-wide column is added even when empty so the columns of all rows line up.
    columns->addWidget(fixedColumn(92, fitMark, Qt::AlignRight | Qt::AlignTop, row), 0, Qt::AlignTop);

    // A local engine loads the model by its name there; otherwise the row loads the repository as
    // an MLX hub model.
    if (local)
        addLocalLoadColumns(columns, model, *local, holding, row);
    else
        addLoadColumns(columns, m_model, model.repo, HubModel::Format::mlx, holding, m_model->canLoad(model), row);
    new PickOnTap(row, pick, collecting);
    return row;
}

void CuratedTab::addLocalLoadColumns(QHBoxLayout *columns, const ModelChooserModel::TextModel &model, const Engine &engine,
                                     const QList<Engine> &holding, QWidget *row)
{
    // In the collecting mode there is no action column, but the 18-wide empty column below is
    // always added, so the row stays as wide as rows that carry a hub page link.
    if (!m_model->collecting()) {
        const bool canLoad = m_model->canLoad(model);
        // The install hint appears only when loading is impossible and the engine is not found; if
        // the engine is present but canLoad is false, the button is disabled without a hint.
        const QString hint = !canLoad && !m_model->engineFound(engine)
                                 ? QStringLiteral("Zuerst ") + engine.name + QStringLiteral(" installieren (Seite „Engines“).")
                                 : QString();
        // Any engine holding the model counts as installed; the activity key is the engine's id,
        // so a load running in that engine replaces the button.
        columns->addWidget(actionColumn(!holding.isEmpty(), engine.id, canLoad, hint,
                                        [m = m_model, model] { m->loadLocal(model); }, row),
                           0, Qt::AlignTop);
    }
    columns->addWidget(fixedColumn(18, nullptr, Qt::AlignCenter, row), 0, Qt::AlignTop);
}

// A row's last column: "installiert", the activity under way for `activityKey`,
// else "Laden" with its hint, which calls `load`.
QWidget *CuratedTab::actionColumn(bool installed, const QString &activityKey, bool canLoad, const QString &hint,
                                  std::function<void()> load, QWidget *row)
{
    QWidget *action = nullptr;
    // Precedence: "installiert" wins over a running activity, which wins over the "Laden" button.
    const auto activity = m_model->control().activity().constFind(activityKey);
    if (installed) {
        action = label(QStringLiteral("installiert"), TextStyle::caption, secondary(palette()), row);
    } else if (activity != m_model->control().activity().constEnd()) {
        action = activityView(*activity, row);
    } else {
        auto *button = new QPushButton(QStringLiteral("Laden"), row);
        button->setObjectName(QStringLiteral("load"));
        button->setAccessibleName(button->text());
        button->setEnabled(canLoad);
        button->setToolTip(hint);
        // With m_model as the connection's context, the connection ends when either the model or
        // the button goes; the lambda carries its own copy of the text model.
        QObject::connect(button, &QPushButton::clicked, m_model, std::move(load));
        action = button;
    }
    return fixedColumn(110, action, Qt::AlignRight | Qt::AlignTop, row);
}

QWidget *CuratedTab::catalogRow(const CatalogModel &model, QWidget *parent)
{
    const bool collecting = m_model->collecting();
    const ModelChooserModel::Pick pick = m_model->pick(model);
    // catalogEngine may give none; the details then fall back to the title of the model's engine
    // kind.
    const std::optional<Engine> engine = ModelChooserModel::catalogEngine(model);
    auto *row = new QWidget(parent);
    QHBoxLayout *columns = startRow(row, QStringLiteral("catalogRow"), model.id, model.label, pick, collecting);

    columns->addLayout(infoColumn(row, model.label, {mark(pick, m_model->isRecommended(model), row)}, model.note,
                                  model.license + QStringLiteral(" · ")
                                      + (engine ? engine->name : EngineKinds::title(model.engine))),
                       1);

    QLabel *sizeText = label(gigabyteText(1, model.sizeGB), TextStyle::callout, secondary(palette()), row);
    sizeText->setObjectName(QStringLiteral("size"));
    columns->addWidget(sizeText, 0, Qt::AlignTop);
    // Unlike text rows, the catalogue's fit tag gets no tooltip.
    columns->addWidget(fixedColumn(92, fitTag(ModelChooserModel::catalogFit(model, m_model->hardware()), row),
                                   Qt::AlignRight | Qt::AlignTop, row),
                       0, Qt::AlignTop);

    // The collecting mode gets no action column at all here, not even an empty one.
    if (!collecting) {
        columns->addWidget(actionColumn(m_model->isDownloaded(model), model.id, m_model->canLoad(model),
                                        m_model->installHint(model), [m = m_model, model] { m->loadCatalogModel(model); },
                                        row),
                           0, Qt::AlignTop);
    }
    // Only mlxAudio models have a hub page link; every other row keeps an empty 18-wide column for
    // alignment.
    QWidget *link = model.engine == EngineKind::mlxAudio ? hubPageLink(m_model, model.id, row) : nullptr;
    columns->addWidget(fixedColumn(18, link, Qt::AlignCenter, row), 0, Qt::AlignTop);
    new PickOnTap(row, pick, collecting);
    return row;
}
