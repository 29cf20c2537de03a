/*
 * Builds the hub tab: a search row (query, in the direct mode also provider and format, then
 * sort), a filter row with a busy bar and "Suchen", and a scrolling list of results. Controls pass
 * user edits straight to the ModelChooserModel's setters; changes come back through followModel,
 * whose rebuild() brings the busy bar and query text in line and replaces the list. Showing and
 * hiding the tab tell the model whether the hub is on screen. Each hubRow shows name and marks, a
 * caption, any load error, the size in one of three states, and the load columns.
 */
#include "ui/pages/models/HubTab.h"

#include "core/engines/control/EngineControl.h"
#include "core/setup/GigabyteText.h"
#include "ui/widgets/SegmentBar.h"
#include "ui/widgets/Symbols.h"
#include "ui/pages/models/ChooserPieces.h"
#include "ui/pages/models/PickOnTap.h"
#include "ui/pages/models/Tag.h"
#include "ui/widgets/Quote.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>

using namespace ChooserPieces;

HubTab::HubTab(ModelChooserModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("hubTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Search row.
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(20, 10, 20, 4);
    searchRow->setSpacing(10);
    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("query"));
    m_query->setPlaceholderText(QStringLiteral("etwa qwen, gemma, coder"));
    m_query->setAccessibleName(QStringLiteral("Suche"));
    // textEdited fires only for user edits, not for setText, so filling the field from the model
    // never calls setQuery again.
    m_query->setText(model->query());
    connect(m_query, &QLineEdit::textEdited, model, &ModelChooserModel::setQuery);
    // Return searches and stays in the field; it never reaches the sheet's "Fertig".
    m_query->installEventFilter(this);
    auto *searchLabel = new QLabel(QStringLiteral("Suche"), this);
    searchLabel->setBuddy(m_query);
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(m_query, 1);

    if (!model->collecting()) {
        auto *providerLabel = new QLabel(QStringLiteral("Von"), this);
        auto *provider = new QComboBox(this);
        provider->setObjectName(QStringLiteral("provider"));
        provider->setAccessibleName(QStringLiteral("Von"));
        providerLabel->setBuddy(provider);
        for (const auto &[label, author] : model->shownProviders())
            provider->addItem(label, author);
        // findData gives -1 when the model's author is not among the providers; std::max selects
        // the first item then. The index is set before the connection, so setting it up calls no
        // setAuthor.
        provider->setCurrentIndex(std::max(0, provider->findData(model->author())));
        connect(provider, &QComboBox::currentIndexChanged, model,
                [model, provider] { model->setAuthor(provider->currentData().toString()); });
        searchRow->addWidget(providerLabel);
        searchRow->addWidget(provider);

        auto *formatLabel = new QLabel(QStringLiteral("Format"), this);
        auto *format = new SegmentBar(this);
        format->setObjectName(QStringLiteral("format"));
        format->setAccessibleName(QStringLiteral("Format"));
        QList<SegmentBar::Segment> segments;
        for (HubModel::Format f : model->formats())
            segments.append({HubModel::formatRawValue(f), {}, ModelChooserModel::formatLabel(f), {}, {}, {}, 13});
        format->setSegments(segments);
        format->setSelection(HubModel::formatRawValue(model->format()));
        connect(format, &SegmentBar::selected, model, [model](const QString &key) {
            // A key that formatFromRaw cannot read is ignored and leaves the format as it was.
            if (auto f = HubModel::formatFromRaw(key))
                model->setFormat(*f);
        });
        // The format bar is not part of the rebuilt list, so this direct connection keeps its
        // selection in line with the model on every change.
        connect(model, &ModelChooserModel::changed, format,
                [model, format] { format->setSelection(HubModel::formatRawValue(model->format())); });
        searchRow->addWidget(formatLabel);
        searchRow->addWidget(format);
    }

    auto *sort = new QComboBox(this);
    sort->setObjectName(QStringLiteral("sort"));
    sort->setAccessibleName(QStringLiteral("Sortierung"));
    for (HubSearch::Sort s : HubSearch::allSorts())
        sort->addItem(ModelChooserModel::sortLabel(s), int(s));
    // Sorts are stored as ints in the item data, so findData maps the model's sort to its index.
    sort->setCurrentIndex(sort->findData(int(model->sort())));
    connect(sort, &QComboBox::currentIndexChanged, model,
            [model, sort] { model->setSort(HubSearch::Sort(sort->currentData().toInt())); });
    searchRow->addWidget(sort);
    layout->addLayout(searchRow);

    // Filter row.
    auto *filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(20, 4, 20, 10);
    filterRow->setSpacing(14);
    addFilterControls(filterRow, model, ModelChooserModel::Tab::hub, this);
    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("searching"));
    // A range of 0 to 0 makes the bar indeterminate; rebuild() shows it only while a search runs.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(28, 6);
    m_busy->setAccessibleName(QStringLiteral("Suche läuft"));
    filterRow->addWidget(m_busy);
    auto *search = new QPushButton(QStringLiteral("Suchen"), this);
    search->setObjectName(QStringLiteral("search"));
    search->setAccessibleName(search->text());
    // Without auto-default the button does not become the sheet's default when focused, so Return
    // is not taken by it.
    search->setAutoDefault(false);
    connect(search, &QPushButton::clicked, model, &ModelChooserModel::startSearch);
    filterRow->addWidget(search);
    layout->addLayout(filterRow);

    layout->addWidget(divider(this));
    m_scroll = listArea(QStringLiteral("hubList"), this);
    layout->addWidget(m_scroll, 1);

    // As in the curated tab, the connection is made before the first direct rebuild().
    followModel(model, this, &m_pending, [this] { rebuild(); });
    rebuild();
}

bool HubTab::eventFilter(QObject *watched, QEvent *event)
{
    // Return or Enter in the query starts a search and is consumed, so it never reaches the sheet;
    // every other event goes on to the base class.
    if (watched == m_query && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_model->startSearch();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HubTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The base handler runs first, then the model learns the hub is on screen; hideEvent does the
    // reverse.
    m_model->setHubShown(true);
}

void HubTab::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_model->setHubShown(false);
}

void HubTab::rebuild()
{
    m_busy->setVisible(m_model->searching());
    // The text is set only when it differs, so typing is not disturbed; the blocker keeps the
    // field's signals quiet while the model's query is written back.
    if (m_query->text() != m_model->query()) {
        const QSignalBlocker blocker(m_query);
        m_query->setText(m_model->query());
    }

    auto *content = new QWidget;
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 6, 0, 8);
    list->setSpacing(0);
    const QList<HubModel> visible = m_model->visibleHubResults();
    // A failure wins over any results. While a search runs the list may be empty, with only the
    // busy bar; the empty text appears only when nothing is running and nothing is visible.
    if (const auto failure = m_model->failure()) {
        auto *line = new QWidget(content);
        line->setObjectName(QStringLiteral("failure"));
        line->setAccessibleName(Quote::inLine(*failure));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(20, 6, 20, 6);
        auto *icon = new QLabel(line);
        // The icon is drawn at the widget's device pixel ratio, so it stays sharp on dense
        // screens.
        icon->setPixmap(Symbols::pixmap(QStringLiteral("exclamation-triangle-fill"), 14, red(), devicePixelRatioF()));
        row->addWidget(icon);
        // The hub's or the network's words: quoted, a few lines at most.
        QLabel *text = label(Quote::block(*failure, 4, 400), TextStyle::callout, red(), line);
        // Plain text keeps the hub's or network's words from being read as rich text.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        list->addWidget(line);
    } else if (m_model->searching() || !visible.isEmpty()) {
        for (const HubModel &model : visible)
            list->addWidget(hubRow(model, content));
    } else {
        QLabel *empty = label(m_model->emptyHubText(), TextStyle::callout, secondary(palette()), content);
        empty->setObjectName(QStringLiteral("empty"));
        empty->setContentsMargins(20, 6, 20, 6);
        list->addWidget(empty);
    }
    list->addStretch(1);
    replaceList(m_scroll, content);
}

QWidget *HubTab::hubRow(const HubModel &model, QWidget *parent)
{
    const bool collecting = m_model->collecting();
    const ModelChooserModel::Pick pick = m_model->pick(model);
    auto *row = new QWidget(parent);
    QHBoxLayout *columns = startRow(row, QStringLiteral("hubRow"), model.id, model.name(), pick, collecting);

    auto *info = new QVBoxLayout;
    info->setSpacing(3);
    const QList<Engine> holding = m_model->enginesHolding(model.id, model.format);
    QList<QWidget *> marks;
    // Collecting rows show only the pick tag; direct rows show one engine tag for each engine
    // holding the model in this format.
    if (collecting) {
        marks << pickTag(pick, row);
    } else {
        for (const Engine &engine : holding)
            marks << engineTag(engine, row);
    }
    info->addLayout(titleLine(row, model.name(), marks));
    QLabel *caption = label(m_model->hubCaption(model), TextStyle::caption, secondary(palette()), row);
    caption->setObjectName(QStringLiteral("caption"));
    info->addWidget(caption);
    const auto error = m_model->control().errors().constFind(model.id);
    // A load error for this id is shown only in the direct mode, quoted in red, with
    // Quote::block(…, 3, 300) cutting it short.
    if (!collecting && error != m_model->control().errors().constEnd()) {
        QLabel *failure = label(Quote::block(*error, 3, 300), TextStyle::caption2, red(), row);
        failure->setTextFormat(Qt::PlainText);
        failure->setWordWrap(true);
        failure->setObjectName(QStringLiteral("loadError"));
        info->addWidget(failure);
    }
    columns->addLayout(info, 1);

    // The size: pending, unknown, or measured with its fit.
    if (!model.sizeGB) {
        columns->addWidget(fixedColumn(92, spinner(QStringLiteral("Größe wird ermittelt"), row),
                                       Qt::AlignRight | Qt::AlignTop, row),
                           0, Qt::AlignTop);
    } else if (*model.sizeGB < 0) {
        QLabel *unknown = label(QStringLiteral("Größe unbekannt"), TextStyle::caption, secondary(palette()), row);
        unknown->setObjectName(QStringLiteral("size"));
        // "Größe unbekannt" gets one 150-wide column and no fit column.
        columns->addWidget(fixedColumn(150, unknown, Qt::AlignRight | Qt::AlignTop, row), 0, Qt::AlignTop);
    } else {
        QLabel *size = label(gigabyteText(1, *model.sizeGB), TextStyle::callout, secondary(palette()), row);
        size->setObjectName(QStringLiteral("size"));
        columns->addWidget(fixedColumn(92, size, Qt::AlignRight | Qt::AlignTop, row), 0, Qt::AlignTop);
        const auto fit = m_model->hubFit(model);
        // hubFit may give none; the empty 92-wide column then keeps the load columns in place.
        columns->addWidget(fixedColumn(92, fit ? fitTag(*fit, row) : nullptr, Qt::AlignLeft | Qt::AlignTop, row), 0,
                           Qt::AlignTop);
    }

    // Whether the action column appears is decided in addLoadColumns by the mode; canLoad only
    // enables its menu.
    addLoadColumns(columns, m_model, model.id, model.format, holding, m_model->canLoad(model), row);
    new PickOnTap(row, pick, collecting);
    return row;
}
