/*
 * Draws the orders table of one page from an OrdersOverviewModel. The model keeps the rows, the
 * checks, the sort and the delete question. The widget forwards clicks to the model and rebuilds
 * every line whenever the model emits changed. Store or tester signals make the model refresh,
 * which leads to that rebuild. columnsFor picks the shown columns from the width last laid out,
 * and resizeEvent rebuilds only when that choice changes. Deleting goes through the model's
 * requestDelete, and showConfirmation then opens the dialog if the model asks for one.
 */
#include "ui/widgets/OrdersOverview.h"

#include "core/service/JobActions.h"
#include "core/api/text/TextTester.h"
#include "ui/widgets/Symbols.h"
#include "ui/widgets/HeaderCell.h"
#include "ui/widgets/TextPreview.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/ClickableLine.h"
#include "ui/widgets/HoverHighlight.h"
#include "ui/widgets/Layouts.h"
#include "ui/widgets/ViewStyle.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <functional>

namespace {

using ViewStyle::Tint;

// Fixed pixel widths per column. The title's 0 means it gets no fixed width and takes whatever
// room is left.
int fixedWidth(OverviewColumn column)
{
    switch (column) {
    case OverviewColumn::number: return 56;
    case OverviewColumn::title: return 0;
    case OverviewColumn::versions: return 64;
    case OverviewColumn::model: return 170;
    case OverviewColumn::started: return 92;
    case OverviewColumn::state: return 78;
    case OverviewColumn::client: return 90;
    }
    // Reached only for a value outside the listed cases, which then gets no fixed width.
    return 0;
}

// A fixed column is never narrower than its header with the sort chevron beside it.
int columnWidth(OverviewColumn column)
{
    const int fixed = fixedWidth(column);
    if (fixed == 0)
        return 0;
    // Adds 13 px for the sort chevron to the header text's width. A 100 px wide "Engine · Modell"
    // needs 113, and the fixed 170 wins; a wider header text would widen the column.
    constexpr int chevron = 3 + 8 + 2;
    const int header = QFontMetrics(ViewStyle::caption(true)).horizontalAdvance(OrdersOverviewModel::header(column)) + chevron;
    return std::max(fixed, header);
}

// The title's least width while other columns can give way: some twenty characters.
constexpr int titleRoom = 160;
// The model column's width when the table is short of room (its text is cut in the middle).
constexpr int narrowModel = 110;
// A line's margins (8 left and right) and its check box.
constexpr int lineFrame = 8 + 18 + 8;
// The gap between cells, the same as the spacing of the header and of each line.
constexpr int cellGap = 10;

bool alignsRight(OverviewColumn column)
{
    // Only the order number and the versions' count are right-aligned, in the header cells as well
    // as in the lines.
    return column == OverviewColumn::number || column == OverviewColumn::versions;
}

// The area below the lines: a click there clears the checks.
class ClearArea : public QWidget {
public:
    std::function<void()> onClick;
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Only the left button clears, and only when a handler is set.
        if (event->button() == Qt::LeftButton && onClick)
            onClick();
    }
};

} // namespace

// Starts with every column at its full width. needed() counts the line frame of 34, the title's
// 160 and each shown column plus a 10 px gap, the title's gap included. When no header is wider
// than its fixed width, all columns need 550 + 70 + 194 = 814. At 700, dropping the client gives
// 714, still too much; dropping the versions gives 640, and the loop stops.
QList<std::pair<OverviewColumn, int>> OrdersOverview::columnsFor(int width)
{
    QList<std::pair<OverviewColumn, int>> shown;
    for (OverviewColumn column : OrdersOverviewModel::columns())
        shown.append({column, columnWidth(column)});
    auto needed = [&shown] {
        int sum = lineFrame + titleRoom;
        for (const auto &[column, w] : shown)
            sum += w + cellGap;
        return sum;
    };
    auto drop = [&shown](OverviewColumn column) {
        shown.removeIf([column](const std::pair<OverviewColumn, int> &c) { return c.first == column; });
    };
    // What gives way first when the title would have less than its room: the
    // client, the versions' count, the order's number, half the model's
    // width, the state, the model, and last the start.
    const QList<std::function<void()>> steps{
        [&] { drop(OverviewColumn::client); },
        [&] { drop(OverviewColumn::versions); },
        [&] { drop(OverviewColumn::number); },
        [&] {
            // The model column loses the 60 px between its fixed width and the narrow width, but
            // keeps at least 110. A column widened by its header from 170 to 200 becomes 140.
            for (auto &[column, w] : shown)
                if (column == OverviewColumn::model)
                    w = std::max(narrowModel, columnWidth(column) - (fixedWidth(column) - narrowModel));
        },
        [&] { drop(OverviewColumn::state); },
        [&] { drop(OverviewColumn::model); },
        [&] { drop(OverviewColumn::started); }};
    // Fit is checked before each step, so the steps stop as soon as the columns fit. If nothing
    // fits, every step runs and only the title is left.
    for (const auto &step : steps) {
        if (needed() <= width)
            break;
        step();
    }
    return shown;
}

OrdersOverview::OrdersOverview(Page page, const WindowPieces &pieces, QWidget *parent)
    : QWidget(parent), m_model(new OrdersOverviewModel(page, pieces, this))
{
    setObjectName(QStringLiteral("ordersOverview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // The tool row: choosing on the left, deleting on the right; where the two
    // do not fit side by side, deleting goes under choosing.
    m_tools = new QBoxLayout(QBoxLayout::LeftToRight);
    m_tools->setSpacing(10);
    auto *choosing = new QHBoxLayout;
    choosing->setSpacing(10);
    m_selectAll = new QCheckBox(QStringLiteral("Alle auswählen"), this);
    choosing->addWidget(m_selectAll);
    m_count = ViewStyle::label(QString(), ViewStyle::caption(), Tint::secondary, this);
    choosing->addWidget(m_count);
    choosing->addStretch(1);
    m_tools->addLayout(choosing, 1);
    auto *deleting = new QHBoxLayout;
    deleting->setSpacing(10);
    m_confirmSwitch = new QCheckBox(QStringLiteral("Beim Löschen nachfragen"), this);
    m_confirmSwitch->setFont(ViewStyle::caption());
    deleting->addStretch(1);
    deleting->addWidget(m_confirmSwitch);
    m_delete = new QPushButton(this);
    m_delete->setObjectName(QStringLiteral("deleteOrders"));
    deleting->addWidget(m_delete);
    m_tools->addLayout(deleting);
    layout->addLayout(m_tools);

    m_table = new QWidget(this);
    // The columns follow the width (resizeEvent): lines laid out for a wider
    // table never hold the page that wide.
    m_table->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_lines = new QVBoxLayout(m_table);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(2);
    layout->addWidget(m_table);
    auto *area = new ClearArea(this);
    area->setObjectName(QStringLiteral("clearArea"));
    area->setMinimumHeight(120);
    // A click below the lines clears both the checks and the range anchor.
    area->onClick = [this] { m_model->clearSelection(); };
    m_emptyArea = area;
    layout->addWidget(area, 1);

    // clicked, not toggled: rebuild sets the box with setChecked, which emits no clicked signal,
    // so showing the model's value does not feed back into it.
    connect(m_selectAll, &QCheckBox::clicked, this, [this](bool on) { m_model->setAllChecked(on); });
    connect(m_confirmSwitch, &QCheckBox::toggled, this, [](bool on) { OrdersOverviewModel::setAskBeforeDelete(on); });
    // requestDelete either deletes at once or marks the model as asking. showConfirmation opens
    // the dialog only in the second case.
    connect(m_delete, &QPushButton::clicked, this, [this] {
        m_model->requestDelete();
        showConfirmation();
    });
    connect(m_model, &OrdersOverviewModel::changed, this, &OrdersOverview::rebuild);
    // The model holds a store only on job pages and a tester only on the Text page, so at most one
    // of these is connected.
    if (JobActions *store = m_model->store())
        connect(store, &JobSource::jobsChanged, m_model, &OrdersOverviewModel::refresh);
    if (TextTester *tester = m_model->tester())
        connect(tester, &TextTester::changed, m_model, &OrdersOverviewModel::refresh);
    m_model->refresh();
    rebuild();
}

void OrdersOverview::rebuild()
{
    m_selectAll->setEnabled(m_model->allEnabled());
    m_selectAll->setChecked(m_model->allChecked());
    m_count->setText(m_model->countText());
    m_confirmSwitch->setChecked(OrdersOverviewModel::askBeforeDelete());
    m_delete->setText(m_model->deleteButtonTitle());
    m_delete->setIcon(Symbols::icon(QStringLiteral("trash"), ViewStyle::color(this, Tint::red)));
    m_delete->setEnabled(m_model->deleteEnabled());

    // Every line is made afresh from the model's rows, and m_shownLines is refilled as each line
    // is made.
    Layouts::disposeLater(m_lines);
    m_shownLines.clear();
    // m_laidOutWidth starts at 100000, so the build before the first resize shows every column.
    m_columns = columnsFor(m_laidOutWidth);
    m_lines->addWidget(headerLine());
    auto *rule = new QFrame(m_table);
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    m_lines->addWidget(rule);

    // An empty model shows a centred note under the header in place of lines.
    if (m_model->rows().isEmpty()) {
        QLabel *empty = ViewStyle::label(QStringLiteral("Noch keine Aufträge."), ViewStyle::callout(), Tint::secondary, m_table);
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 20, 0, 20);
        m_lines->addWidget(empty);
    }
    for (const OverviewRow &row : m_model->rows())
        m_lines->addWidget(orderLine(row));
}

QWidget *OrdersOverview::headerLine()
{
    auto *header = new QWidget(m_table);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 2, 8, 2);
    headerRow->setSpacing(10);
    auto *checkColumn = new QWidget(header);  // a widget, so the gap beside it matches the lines'
    // The 18 px match the width of each line's check box, so the header cells line up with the
    // line cells.
    checkColumn->setFixedSize(18, 1);
    headerRow->addWidget(checkColumn);
    const OverviewColumn current = OrdersOverviewModel::sortColumn();
    const bool ascending = OrdersOverviewModel::ascending();
    for (const auto &[column, w] : m_columns) {
        auto *cell = new HeaderCell(OrdersOverviewModel::header(column), OrdersOverviewModel::headerHelp(column),
                                    column == current, ascending, alignsRight(column), header);
        cell->setObjectName(QStringLiteral("header-") + OrdersOverviewModel::rawValue(column));
        // The title cell ignores its size hint and gets stretch 1 below, so it takes the room the
        // fixed cells leave.
        if (w > 0)
            cell->setFixedWidth(w);
        else
            cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The column is copied into the lambda explicitly, because structured bindings could not
        // be captured directly before C++20.
        cell->onClick = [this, column = column](Qt::KeyboardModifiers) {
            // Clicking the current sort column reverses the direction, and any other column starts
            // ascending.
            OrdersOverviewModel::chooseSortColumn(column);
            m_model->refresh();
            rebuild();  // the chevron moves even when the order stays
        };
        headerRow->addWidget(cell, column == OverviewColumn::title ? 1 : 0);
    }
    return header;
}

QWidget *OrdersOverview::orderLine(const OverviewRow &row)
{
    // The check is read once and decides the tint, the hover highlight, the check box and the "[x]
    // " mark.
    const bool checked = m_model->isChecked(row.id);
    auto *line = new ClickableLine(m_table);
    line->setObjectName(QStringLiteral("overviewLine"));
    line->setProperty("orderID", row.id.toString());
    line->setToolTip(OrdersOverviewModel::rowHelp());
    line->setAccessibleName(TextPreview::name(row.title));
    if (checked)
        line->setBackground(Tint::brand, 0.16);
    // Checked lines get no hover highlight, so their brand tint stays visible.
    HoverHighlight::attach(line, !checked);
    const QUuid id = row.id;
    line->onClick = [this, id](Qt::KeyboardModifiers modifiers) { m_model->click(id, modifiers); };
    line->onDoubleClick = [this, id] { m_model->open(id); };
    auto *cells = new QHBoxLayout(line);
    cells->setContentsMargins(8, 6, 8, 6);
    cells->setSpacing(10);
    auto *check = new QCheckBox(line);
    check->setObjectName(QStringLiteral("orderCheck"));
    check->setAccessibleName(TextPreview::name(row.title) + QStringLiteral(" auswählen"));
    check->setFixedWidth(18);
    check->setChecked(checked);
    // A box click checks or unchecks only this order and moves the anchor; it skips the Ctrl and
    // Shift handling of a line click.
    connect(check, &QCheckBox::clicked, this, [this, id](bool on) { m_model->setChecked(id, on); });
    cells->addWidget(check);
    QStringList texts;
    for (const auto &[column, w] : m_columns) {
        const QString text = cellText(row, column);
        // Fixed cells get stretch 0, and the title cell gets stretch 1.
        cells->addWidget(cellLabel(row, column, w, text, line), w > 0 ? 0 : 1);
        texts.append(text);
    }
    // A checked line reads, for example, "[x] 0007 | Plakat | 2 | …", with one text per shown
    // column.
    m_shownLines.append((checked ? QStringLiteral("[x] ") : QString()) + texts.join(QStringLiteral(" | ")));
    return line;
}

QString OrdersOverview::cellText(const OverviewRow &row, OverviewColumn column)
{
    switch (column) {
    case OverviewColumn::number: return OrdersOverviewModel::numberText(row);
    case OverviewColumn::title: return row.title;
    case OverviewColumn::versions: return QString::number(row.versions);
    case OverviewColumn::model: return row.model;
    case OverviewColumn::started: return OrdersOverviewModel::startedText(row);
    case OverviewColumn::state: return row.state;
    case OverviewColumn::client: return row.client;
    }
    // Reached only for a value outside the listed cases.
    return {};
}

QLabel *OrdersOverview::cellLabel(const OverviewRow &row, OverviewColumn column, int w, const QString &text, QWidget *line)
{
    QFont font = ViewStyle::caption();
    Tint tint = Tint::primary;
    if (column == OverviewColumn::number)
        font = ViewStyle::monospacedDigits(ViewStyle::system(13));
    else if (column == OverviewColumn::title)
        font = ViewStyle::system(13);
    else if (column == OverviewColumn::state)
        tint = row.isError ? Tint::red : Tint::secondary;
    else if (column == OverviewColumn::client)
        tint = Tint::secondary;
    // The model text is cut in the middle so that both the engine and the end of the model name
    // stay visible; other texts are cut at their end.
    const Qt::TextElideMode elide = column == OverviewColumn::model ? Qt::ElideMiddle : Qt::ElideRight;
    QLabel *label = nullptr;
    if (w > 0) {
        // A fixed cell's text is cut once, when the line is built, and the full text stays as its
        // accessible name. The title is drawn by a ClampedLabel limited to one line.
        label = ViewStyle::label(QFontMetrics(font).elidedText(text, elide, w), font, tint, line);
        label->setAccessibleName(text);
        label->setFixedWidth(w);
    } else {
        label = new ClampedLabel(text, 1, line);
        ViewStyle::styleLabel(label, font, tint);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // Labels let mouse events pass, so a click on any cell reaches the ClickableLine.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment((alignsRight(column) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    // The title and the model, the two texts most often cut, show their full text as a tooltip.
    if (column == OverviewColumn::title || column == OverviewColumn::model)
        label->setToolTip(text);
    return label;
}

QWidget *OrdersOverview::headerCell(OverviewColumn column) const
{
    // Searches each line for a child named "header-<raw value>". A column dropped for lack of room
    // gives nullptr.
    for (int i = 0; i < m_lines->count(); ++i)
        if (QWidget *w = m_lines->itemAt(i)->widget())
            if (auto *cell = w->findChild<HeaderCell *>(QStringLiteral("header-") + OrdersOverviewModel::rawValue(column)))
                return cell;
    return nullptr;
}

void OrdersOverview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QMargins m = m_tools->contentsMargins();
    // The width both groups need side by side: the layout's margins, one spacing and the size hint
    // of each group.
    int beside = m.left() + m.right() + m_tools->spacing();
    for (int i = 0; i < m_tools->count(); ++i)
        beside += m_tools->itemAt(i)->sizeHint().width();
    // When the page is narrower than that, the delete group goes below the choosing group.
    m_tools->setDirection(width() >= beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_laidOutWidth = width();
    // Only a change in the shown columns or their widths rebuilds the lines; any other resize
    // leaves them alone.
    if (columnsFor(width()) != m_columns)
        rebuild();
}

void OrdersOverview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // m_lines is null until the constructor has made it. Afterwards a palette change rebuilds, so
    // the red of the trash icon and the tints are taken from the new palette.
    if (event->type() == QEvent::PaletteChange && m_lines)
        rebuild();
}

QWidget *OrdersOverview::line(const QUuid &id) const
{
    for (int i = 0; i < m_lines->count(); ++i) {
        QWidget *w = m_lines->itemAt(i)->widget();
        // Lines are found by the object name and the orderID property that orderLine sets. The
        // header, the rule and the empty note do not match.
        if (w && w->objectName() == QLatin1String("overviewLine") && QUuid(w->property("orderID").toString()) == id)
            return w;
    }
    return nullptr;
}

void OrdersOverview::showConfirmation()
{
    // The model asks only after a delete request with at least one check while the ask setting is
    // on.
    if (!m_model->confirming())
        return;
    // A dialog still open from an earlier request is removed before the new one opens.
    if (m_confirmation)
        m_confirmation->deleteLater();
    // The dialog's answers go to the model's confirm and cancel, which clear the asking state.
    m_confirmation = ConfirmDialog::open(
        this, QStringLiteral("ordersDeleteConfirmation"), m_model->confirmTitle(), OrdersOverviewModel::confirmMessage(),
        QStringLiteral("Löschen"), [this] { m_model->confirm(); }, [this] { m_model->cancel(); });
}
