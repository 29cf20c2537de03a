/*
 * Shows the engine list and, once an engine is opened, its detail pane, as two faces of a stacked
 * widget driven by EnginesPageModel. The model holds the engines, the filters, the sort and the
 * selection. Its changed signal leads into refresh, which rewrites the header counts, both filter
 * bars and the table rows, then calls showFace to show the list or an EngineDetail for the open
 * engine. Most user actions, such as filters, sorting, opening a row, going back, adding and
 * removing, only call the model and let changed redraw the page. Each row's action cell is a
 * widget set on its index, and its buttons call EngineControl directly.
 */
#include "ui/pages/engines/EnginesPage.h"

#include "core/config/EnginePlatform.h"
#include "core/engines/control/EngineControl.h"
#include "ui/widgets/ColumnFit.h"
#include "ui/widgets/SheetFit.h"
#include "ui/widgets/FlowLayout.h"
#include "ui/widgets/SegmentBar.h"
#include "ui/pages/engines/EngineDetail.h"
#include "ui/pages/engines/EngineTableModel.h"
#include "ui/pages/engines/EnginesPageModel.h"
#include "ui/pages/engines/NewEngineSheet.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/PeerPairingView.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/StatusPill.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/ViewStyle.h"
#include "ui/widgets/DialogFit.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <algorithm>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// The state cell: a dot of 8 points in the state colour before the text.
class StateDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The text is drawn from a copy of the option shifted right; the dot itself is placed from the
    // unshifted rect.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem plain = option;
        // The text moves 18 px right: a 6 px margin, the 8 px dot and a 4 px gap. sizeHint adds
        // the same 18 so that fitted columns account for them.
        plain.rect.adjust(18, 0, 0, 0);
        const QColor dot = index.data(EngineTableModel::stateColorRole).value<QColor>();
        // Pen, brush and antialiasing are set between save and restore, so the base paint after it
        // draws the text with the painter as it received it.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(dot);
        // The dot spans left+6 to left+14 horizontally and starts 3.5 above the row's centre line,
        // so it sits level with a single line of text.
        painter->drawEllipse(QRectF(option.rect.left() + 6, option.rect.center().y() - 3.5, 8, 8));
        painter->restore();
        QStyledItemDelegate::paint(painter, plain, index);
    }
    // The dot's room too, so a column fitted to its texts shows them whole.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(18, 0);
    }
};

// Each pair becomes one segment whose key is the filter's raw value. Its text doubles as its help,
// so the tooltip repeats the title with its count.
QList<SegmentBar::Segment> segmentsOf(const QList<std::pair<QString, QString>> &items)
{
    QList<SegmentBar::Segment> segments;
    for (const auto &[key, text] : items) {
        SegmentBar::Segment s;
        s.key = key;
        s.text = text;
        s.help = text;
        segments << s;
    }
    return segments;
}

} // namespace

EnginesPage::EnginesPage(EngineControl *control, EngineDetail::HubSearch hubSearch, QWidget *parent)
    : QWidget(parent), m_model(new EnginesPageModel(control, this)), m_hubSearch(std::move(hubSearch))
{
    setObjectName(QStringLiteral("enginesPage"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Face 0 is the list and face 1 the detail. showFace switches by these indices, so the order
    // of the addWidget calls matters.
    m_faces = new QStackedWidget(this);
    layout->addWidget(m_faces);
    auto *list = new QWidget(m_faces);
    buildList(list);
    m_faces->addWidget(list);

    // The detail face holds the fixed bar and divider. showFace appends the EngineDetail pane
    // below them and swaps it when another engine is opened.
    m_detailFace = new QWidget(m_faces);
    auto *detailColumn = new QVBoxLayout(m_detailFace);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(20, 10, 20, 10);
    auto *back = new QToolButton(m_detailFace);
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("Alle Engines"));
    back->setAutoRaise(true);
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setIcon(SymbolButton(QStringLiteral("chevron-left"), QString()).icon());
    back->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    back->setAccessibleName(QStringLiteral("Alle Engines"));
    // Back only clears the model's selection. The redraw that follows decides which face shows.
    connect(back, &QToolButton::clicked, this, [this] { m_model->setSelection(std::nullopt); });
    bar->addWidget(back);
    bar->addStretch(1);
    m_remove = new QToolButton(m_detailFace);
    m_remove->setObjectName(QStringLiteral("removeButton"));
    m_remove->setText(QStringLiteral("Entfernen …"));
    m_remove->setToolTip(QStringLiteral("Eingetragene Engine aus Tessro austragen"));
    m_remove->setStyleSheet(QStringLiteral("color: #FF3B30"));
    connect(m_remove, &QToolButton::clicked, this, &EnginesPage::askRemove);
    bar->addWidget(m_remove);
    detailColumn->addLayout(bar);
    auto *divider = new QFrame(m_detailFace);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    detailColumn->addWidget(divider);
    m_faces->addWidget(m_detailFace);

    // The connection is made before the first refresh so that every later change redraws the page.
    // The first refresh fills the counts, the filters and the table, which buildList left empty.
    connect(m_model, &EnginesPageModel::changed, this, &EnginesPage::refresh);
    refresh();
}

void EnginesPage::buildList(QWidget *face)
{
    auto *column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title and the two buttons on one line, the description under them across
    // the page's width, then the counts: nothing is squeezed where a side panel
    // leaves the page narrow.
    auto *header = new QVBoxLayout;
    header->setContentsMargins(24, 22, 24, 14);
    header->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(ViewStyle::label(QStringLiteral("Engines"), ViewStyle::system(26, QFont::Bold), ViewStyle::Tint::primary, face));
    titleRow->addStretch(1);
    auto *subtitle = ViewStyle::label(QStringLiteral("Programme und Dienste, die die Modelle ausführen – auf diesem Rechner, einem anderen "
                                                     "Rechner oder bei einem externen Anbieter."),
                                      font(), ViewStyle::Tint::secondary, face);
    subtitle->setWordWrap(true);
    auto *summary = new QHBoxLayout;
    summary->setContentsMargins(0, 6, 0, 0);
    summary->setSpacing(6);
    // The total label and both pills are created empty; refresh sets their texts and hides a pill
    // while its count is zero.
    m_total = ViewStyle::label(QString(), ViewStyle::caption(), ViewStyle::Tint::secondary, face);
    m_total->setObjectName(QStringLiteral("totalLabel"));
    m_running = new StatusPill(QString(), QColor(52, 199, 89), face);
    m_running->setObjectName(QStringLiteral("runningPill"));
    m_attention = new StatusPill(QString(), QColor(255, 149, 0), face);
    m_attention->setObjectName(QStringLiteral("attentionPill"));
    summary->addWidget(m_total);
    summary->addWidget(m_running);
    summary->addWidget(m_attention);
    summary->addStretch(1);
    auto *add = new QToolButton(face);
    add->setObjectName(QStringLiteral("addMenuButton"));
    add->setText(QStringLiteral("Engine hinzufügen"));
    add->setIcon(SymbolButton(QStringLiteral("plus-lg"), QString()).icon());
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setPopupMode(QToolButton::InstantPopup);
    // A button that opens its menu at once needs no arrow beside its title.
    add->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    m_addMenu = new QMenu(add);
    add->setMenu(m_addMenu);
    // The menu is rebuilt each time it opens, so the install section lists only the built-ins
    // still missing at that moment. The direct call fills it once so the menu is not empty before
    // its first opening.
    connect(m_addMenu, &QMenu::aboutToShow, this, &EnginesPage::refreshAddMenu);
    refreshAddMenu();
    titleRow->addWidget(add, 0, Qt::AlignVCenter);
    auto *checkAll = new SymbolButton(QStringLiteral("arrow-clockwise"), QStringLiteral("Alle prüfen"), 14,
                                      ViewStyle::Tint::secondary, face);
    checkAll->setObjectName(QStringLiteral("checkAllButton"));
    connect(checkAll, &QToolButton::clicked, this, [this] {
        // The model's reconcile runs first, then the control probes every engine.
        m_model->reconcile();
        m_model->control()->refreshAll();
    });
    titleRow->addWidget(checkAll, 0, Qt::AlignVCenter);
    header->addLayout(titleRow);
    header->addWidget(subtitle);
    header->addLayout(summary);
    column->addLayout(header);

    // The two filters side by side, the second under the first where the page is
    // too narrow for both: a segment never gives up part of its text.
    auto *filterRow = new QWidget(face);
    auto *filters = new FlowLayout(filterRow, 12);
    filters->setContentsMargins(24, 0, 24, 10);
    m_locationBar = new SegmentBar(face);
    m_locationBar->setObjectName(QStringLiteral("locationFilter"));
    m_locationBar->setAccessibleName(QStringLiteral("Ort"));
    m_stateBar = new SegmentBar(face);
    m_stateBar->setObjectName(QStringLiteral("stateFilter"));
    m_stateBar->setAccessibleName(QStringLiteral("Zustand"));
    // Segment keys are raw filter values; a key that names no filter reads as all.
    connect(m_locationBar, &SegmentBar::selected, this,
            [this](const QString &key) { m_model->setFilter(EngineLocations::filterFromRaw(key)); });
    connect(m_stateBar, &SegmentBar::selected, this,
            [this](const QString &key) { m_model->setStateFilter(EngineStateFilters::fromRaw(key)); });
    filters->addWidget(m_locationBar);
    filters->addWidget(m_stateBar);
    column->addWidget(filterRow);

    m_table = new QTableView(face);
    m_table->setObjectName(QStringLiteral("engineTable"));
    m_table->setAccessibleName(QStringLiteral("Engine-Tabelle"));
    m_tableModel = new EngineTableModel(m_table);
    m_table->setModel(m_tableModel);
    // Only the state column draws the coloured dot; all other columns use the table's default
    // delegate.
    m_table->setItemDelegateForColumn(EngineTableModel::state, new StateDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    // Header clicks arrive as the table model's sortRequested, handled below. The model keeps the
    // actual sort, and refresh sets the header's arrow from it.
    m_table->setSortingEnabled(true);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->horizontalHeader()->setMinimumSectionSize(60);
    // The columns share the table's whole width, so no text is cut beside free
    // room; the small minimums let a short column (a name) keep only what its
    // texts need, and the table fit beside a side panel on a small screen
    // without scrolling sideways. The last holds "Installieren" and the
    // details button. Where the texts of all do not fit (a small window with
    // a side panel), the engine's kind, its place (the filter above tells
    // it) and its address give way, so the state, the name, the work and
    // the models stay readable.
    ColumnFit::keepFitted(m_table, {90, 60, 60, 60, 90, 70, 60, 120}, {140, 170, 90, 110, 200, 200, 80, 160}, true,
                          {EngineTableModel::kind, EngineTableModel::location, EngineTableModel::address});
    // Requests are ignored while refresh runs, because refresh itself sets the sort indicator, and
    // acting on that would send the same sort back into the model. The actions column has no key,
    // so a click on it just redraws, and setSortIndicator puts the arrow back on the model's
    // column.
    connect(m_tableModel, &EngineTableModel::sortRequested, this, [this](int column, Qt::SortOrder order) {
        if (m_refreshing)
            return;
        if (column == EngineTableModel::actions) {
            refresh();  // not sortable: the indicator goes back
            return;
        }
        // Example: a descending click on a column gives comparator(columnKey(column), false). The
        // new order returns through the model's changed signal.
        m_model->setSort(EngineTableRow::comparator(EngineTableModel::columnKey(column), order == Qt::AscendingOrder));
    });
    auto open = [this](const QModelIndex &index) {
        // The bounds check ignores an index past the rows the table model holds at the time of the
        // click.
        if (index.isValid() && index.row() < m_tableModel->rows().size())
            m_model->setSelection(m_tableModel->rows().at(index.row()).id);
    };
    connect(m_table, &QTableView::doubleClicked, this, open);
    // Activation (for instance with the keyboard) opens an engine just as a double click does.
    connect(m_table, &QTableView::activated, this, open);
    // The table starts where the header's texts start.
    auto *tableRow = new QHBoxLayout;
    tableRow->setContentsMargins(24, 0, 24, 0);
    tableRow->addWidget(m_table);
    column->addLayout(tableRow, 1);
}

void EnginesPage::refreshAddMenu()
{
    // The menu is cleared first because this runs on every aboutToShow; without clearing, entries
    // would pile up.
    m_addMenu->clear();
    const QList<Engine> missing = m_model->missingBuiltIns();
    if (!missing.isEmpty()) {
        // The section's title as a line of its own inside the menu: the
        // platform style draws a section's text across the menu's border.
        auto *title = new QWidgetAction(m_addMenu);
        QLabel *label = ViewStyle::label(QStringLiteral("Auf diesem Rechner installieren"), ViewStyle::caption(true),
                                         ViewStyle::Tint::secondary, m_addMenu);
        label->setContentsMargins(12, 6, 12, 2);
        title->setDefaultWidget(label);
        // The disabled action keeps the title label from being chosen or highlighted like an
        // entry.
        title->setEnabled(false);
        m_addMenu->addAction(title);
        for (const Engine &e : missing) {
            // The id is copied into the lambda; the loop's Engine reference is gone once the loop
            // ends.
            const QString id = e.id;
            m_addMenu->addAction(e.name, this, [this, id] { m_model->addBuiltIn(id); });
        }
        m_addMenu->addSeparator();
    }
    using D = EnginesPageModel::Draft;
    m_addMenu->addAction(QStringLiteral("LM Studio auf einem anderen Rechner"), this,
                         [this] { openDraft(EnginesPageModel::draft(D::lmStudio)); });
    m_addMenu->addAction(QStringLiteral("Ollama auf einem anderen Rechner"), this,
                         [this] { openDraft(EnginesPageModel::draft(D::ollama)); });
    m_addMenu->addSeparator();
    m_addMenu->addAction(QStringLiteral("Tessro auf einem anderen Rechner koppeln …"), this, &EnginesPage::openPairing);
    m_addMenu->addAction(QStringLiteral("Tessro von Hand eintragen"), this, [this] { openDraft(EnginesPageModel::draft(D::tessro)); });
    m_addMenu->addSeparator();
    m_addMenu->addAction(QStringLiteral("Dienst mit OpenAI-Schnittstelle (externer Anbieter oder anderer Rechner)"), this,
                         [this] { openDraft(EnginesPageModel::draft(D::cloud)); });
}

void EnginesPage::openDraft(const Engine &draft)
{
    // Only one new-engine sheet exists at a time: an earlier one is scheduled for deletion before
    // the next is made.
    if (m_sheet)
        m_sheet->deleteLater();
    m_sheet = new NewEngineSheet(m_model->control(), draft, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->setWindowModality(Qt::WindowModal);
    // The save handler holds a guarded pointer, so accept is skipped if the sheet is already gone
    // when saveNew returns.
    QPointer<NewEngineSheet> sheet = m_sheet;
    connect(m_sheet, &NewEngineSheet::saved, this, [this, sheet](const Engine &engine) {
        m_model->saveNew(engine);
        if (sheet)
            sheet->accept();
    });
    // open() shows the window-modal sheet and returns at once; the sheet deletes itself when it
    // closes.
    m_sheet->open();
}

void EnginesPage::openPairing()
{
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("pairingSheet"));
    sheet->setAccessibleName(QStringLiteral("Tessro auf einem anderen Rechner koppeln"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // As high as its content, up to 640 px; the view keeps 16 px from the frame.
    sheet->setFixedWidth(620);
    sheet->setMaximumHeight(640);
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(ViewStyle::label(QStringLiteral("Tessro auf einem anderen Rechner koppeln"), ViewStyle::system(17, QFont::Bold),
                                       ViewStyle::Tint::primary, sheet));
    auto *scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The reload callback goes to the view and to the dialog's finished signal. It checks that the
    // model still exists before reloading the engines.
    QPointer<EnginesPageModel> model(m_model);
    auto reload = [model] {
        if (model)
            model->reloadEngines();
    };
    auto *view = new PeerPairingView(m_model->control(), reload, scroll);
    view->setContentsMargins(16, 16, 16, 16);
    scroll->setWidget(view);
    column->addWidget(scroll, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Fertig"), sheet);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    row->addWidget(done);
    column->addLayout(row);
    // Engines are reloaded once more when the sheet closes, whatever closed it, so pairings made
    // in the view show in the list.
    connect(sheet, &QDialog::finished, this, reload);
    // The starting height is the content's, capped at 640. Example: a size hint of 500 gives 500;
    // one of 900 gives 640, and the scroll area takes the rest.
    sheet->resize(620, std::min(640, sheet->sizeHint().height()));
    SheetFit::follow(sheet, scroll, 640);
    DialogFit::keep(sheet);
    sheet->open();
}

void EnginesPage::askRemove()
{
    // The method returns quietly when the model says the open engine cannot be removed; showFace
    // also hides the button in that case.
    if (!m_model->canRemove())
        return;
    // The confirm callback may run after this page's model is gone, so it holds a guarded pointer
    // and does nothing then.
    QPointer<EnginesPageModel> model(m_model);
    ConfirmDialog::open(this, QStringLiteral("removeDialog"), m_model->removeTitle(), m_model->removeMessage(),
                        QStringLiteral("Entfernen"), [model] {
                            if (model)
                                model->removeOpen();
                        });
}

void EnginesPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The model is told every time the page becomes visible, after the base class has handled the
    // event.
    m_model->appear();
}

void EnginesPage::refreshActions()
{
    const QList<Engine> engines = m_model->engines();
    EngineControl *control = m_model->control();
    // A new cell widget is built for every row. setIndexWidget hands it to the view, which deletes
    // the cell it replaces at that index.
    for (int r = 0; r < m_tableModel->rowCount(); ++r) {
        const EngineTableRow &row = m_tableModel->rows().at(r);
        const QModelIndex index = m_tableModel->index(r, EngineTableModel::actions);
        auto *cell = new QWidget;
        auto *line = new QHBoxLayout(cell);
        line->setContentsMargins(4, 0, 4, 0);
        line->setSpacing(6);
        // The engine is looked up by the row's id. If none is found, the row's action buttons do
        // nothing, because act checks both the control and the engine.
        std::optional<Engine> engine;
        for (const Engine &e : engines)
            if (e.id == row.id) {
                engine = e;
                break;
            }
        QPointer<EngineControl> held(control);
        // act turns an operation into a slot that captures the guarded control and a copy of the
        // engine as it was when this cell was built.
        auto act = [held, engine](auto operation) {
            return [held, engine, operation] {
                if (held && engine)
                    operation(held.data(), *engine);
            };
        };
        // busy shows a spinner with no button; each other action gets one button calling the
        // matching EngineControl method.
        switch (row.action) {
        case EngineTableRow::Action::busy: line->addWidget(new Spinner(12, cell)); break;
        case EngineTableRow::Action::install: {
            auto *button = new QPushButton(QStringLiteral("Installieren"), cell);
            // The cell is the connection's context, so the connection ends when the view deletes
            // the cell.
            connect(button, &QPushButton::clicked, cell, act([](EngineControl *c, const Engine &e) { c->install(e); }));
            line->addWidget(button);
            break;
        }
        case EngineTableRow::Action::start: {
            auto *button = new SymbolButton(QStringLiteral("play-fill"), QStringLiteral("Starten"), 14, ViewStyle::Tint::secondary, cell);
            connect(button, &QToolButton::clicked, cell, act([](EngineControl *c, const Engine &e) { c->start(e); }));
            line->addWidget(button);
            break;
        }
        case EngineTableRow::Action::stop: {
            auto *button = new SymbolButton(QStringLiteral("stop-fill"), QStringLiteral("Stoppen"), 14, ViewStyle::Tint::secondary, cell);
            connect(button, &QToolButton::clicked, cell, act([](EngineControl *c, const Engine &e) { c->stop(e); }));
            line->addWidget(button);
            break;
        }
        case EngineTableRow::Action::check: {
            auto *button = new SymbolButton(QStringLiteral("arrow-clockwise"), QStringLiteral("Prüfen"), 14, ViewStyle::Tint::secondary, cell);
            connect(button, &QToolButton::clicked, cell, act([](EngineControl *c, const Engine &e) { c->refresh(e); }));
            line->addWidget(button);
            break;
        }
        }
        // The chevron keeps the cell's right edge, one line with the others' whatever the action beside it.
        line->addStretch(1);
        auto *details = new SymbolButton(QStringLiteral("chevron-right"), QStringLiteral("Einzelheiten"), 14, ViewStyle::Tint::secondary, cell);
        const QString id = row.id;
        // The chevron opens the detail the same way a double click does: it sets the model's
        // selection to this row's id.
        connect(details, &QToolButton::clicked, this, [this, id] { m_model->setSelection(id); });
        line->addWidget(details);
        m_table->setIndexWidget(index, cell);
    }
}

void EnginesPage::refresh()
{
    // This flag blocks the sortRequested handler while the table and its sort indicator change. It
    // is cleared before showFace.
    m_refreshing = true;
    // Header.
    const auto counts = m_model->headerCounts();
    m_total->setText(EnginesPageModel::totalText(counts.total));
    m_total->setAccessibleName(m_total->text());
    // Counts use the singular only for exactly one ("1 läuft", "2 laufen"), and each pill hides at
    // zero.
    m_running->setText(QString::number(counts.running) + (counts.running == 1 ? QStringLiteral(" läuft") : QStringLiteral(" laufen")));
    m_running->setAccessibleName(m_running->text());
    m_running->setVisible(counts.running >= 1);
    m_attention->setText(QString::number(counts.attention)
                         + (counts.attention == 1 ? QStringLiteral(" braucht Aufmerksamkeit") : QStringLiteral(" brauchen Aufmerksamkeit")));
    m_attention->setAccessibleName(m_attention->text());
    m_attention->setVisible(counts.attention >= 1);

    // Filter bar.
    QList<std::pair<QString, QString>> locations;
    // Each segment's title carries the number of engines its filter admits, as "Titel (3)", and
    // its key is the filter's raw value.
    for (auto f : EngineLocations::filters())
        locations.append({EngineLocations::rawValue(f),
                          EngineLocations::segmentTitle(f) + QStringLiteral(" (") + QString::number(m_model->count(f)) + u')'});
    m_locationBar->setSegments(segmentsOf(locations));
    m_locationBar->setSelection(EngineLocations::rawValue(m_model->filter()));
    QList<std::pair<QString, QString>> states;
    for (auto f : EngineStateFilters::filters())
        states.append({EngineStateFilters::rawValue(f),
                       EngineStateFilters::segmentTitle(f) + QStringLiteral(" (") + QString::number(m_model->count(f)) + u')'});
    m_stateBar->setSegments(segmentsOf(states));
    m_stateBar->setSelection(EngineStateFilters::rawValue(m_model->stateFilter()));
    // Accessible names are set after setSegments so they go onto the buttons it just laid out.
    for (const auto &[key, text] : locations)
        m_locationBar->button(key)->setAccessibleName(text);
    for (const auto &[key, text] : states)
        m_stateBar->button(key)->setAccessibleName(text);

    // Table, keeping the highlighted row.
    QString highlighted;
    // The highlighted row is remembered by engine id, because setRows may reorder or filter the
    // rows.
    if (const QModelIndexList chosen = m_table->selectionModel()->selectedRows(); !chosen.isEmpty())
        highlighted = m_tableModel->rows().value(chosen.first().row()).id;
    // Each row's signature is its id and action number, such as "x|2". Cells are rebuilt only when
    // the list of signatures changes or when the first row has no cell yet, as on the first fill.
    const QList<QString> before = [&] {
        QList<QString> ids;
        for (const auto &r : m_tableModel->rows())
            ids << r.id + u'|' + QString::number(int(r.action));
        return ids;
    }();
    m_tableModel->setRows(m_model->rows());
    QList<QString> after;
    for (const auto &r : m_tableModel->rows())
        after << r.id + u'|' + QString::number(int(r.action));
    if (after != before || m_table->indexWidget(m_tableModel->index(0, EngineTableModel::actions)) == nullptr)
        refreshActions();
    if (!highlighted.isEmpty()) {
        const int row = m_tableModel->rowOf(highlighted);
        // The row is reselected only when it moved, so a selection already in place is not set
        // again.
        if (row >= 0 && m_table->selectionModel()->selectedRows().value(0).row() != row)
            m_table->selectRow(row);
    }
    // The model's sort key is mapped back to a column for the header's arrow, with its direction.
    m_table->horizontalHeader()->setSortIndicator(EngineTableModel::columnOf(m_model->sortKey()),
                                                  m_model->sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_refreshing = false;
    // showFace runs last, after the rows and counts are current.
    showFace();
}

void EnginesPage::showFace()
{
    const auto open = m_model->openEngine();
    // With no open engine, the old pane is deleted later and its id cleared, so opening the same
    // engine again builds a fresh pane.
    if (!open) {
        if (m_detail) {
            m_detail->deleteLater();
            m_detail = nullptr;
            m_detailId.clear();
        }
        m_faces->setCurrentIndex(0);
        return;
    }
    // A pane is built only when the open engine changes; the same engine keeps its pane across
    // refreshes.
    if (m_detailId != open->id) {
        if (m_detail)
            m_detail->deleteLater();
        // Noted first: making the pane may report changes that come back here.
        m_detailId = open->id;
        m_detail = new EngineDetail(m_model, open->id, m_hubSearch, m_detailFace);
        m_detailFace->layout()->addWidget(m_detail);
    }
    // The remove button follows canRemove on every refresh while the detail face is shown.
    m_remove->setVisible(m_model->canRemove());
    m_faces->setCurrentIndex(1);
}
