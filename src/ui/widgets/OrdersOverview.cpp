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
#include <QVBoxLayout>

namespace {

using ViewStyle::Tint;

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
    return 0;
}

// A fixed column is never narrower than its header with the sort chevron beside it.
int columnWidth(OverviewColumn column)
{
    const int fixed = fixedWidth(column);
    if (fixed == 0)
        return 0;
    constexpr int chevron = 3 + 8 + 2;
    const int header = QFontMetrics(ViewStyle::caption(true)).horizontalAdvance(OrdersOverviewModel::header(column)) + chevron;
    return std::max(fixed, header);
}

bool alignsRight(OverviewColumn column)
{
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
        if (event->button() == Qt::LeftButton && onClick)
            onClick();
    }
};

} // namespace

OrdersOverview::OrdersOverview(Page page, const WindowPieces &pieces, QWidget *parent)
    : QWidget(parent), m_model(new OrdersOverviewModel(page, pieces, this))
{
    setObjectName(QStringLiteral("ordersOverview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *tools = new QHBoxLayout;
    tools->setSpacing(10);
    m_selectAll = new QCheckBox(QStringLiteral("Alle auswählen"), this);
    tools->addWidget(m_selectAll);
    m_count = ViewStyle::label(QString(), ViewStyle::caption(), Tint::secondary, this);
    tools->addWidget(m_count);
    tools->addStretch(1);
    m_confirmSwitch = new QCheckBox(QStringLiteral("Beim Löschen nachfragen"), this);
    m_confirmSwitch->setFont(ViewStyle::caption());
    tools->addWidget(m_confirmSwitch);
    m_delete = new QPushButton(this);
    m_delete->setObjectName(QStringLiteral("deleteOrders"));
    tools->addWidget(m_delete);
    layout->addLayout(tools);

    m_table = new QWidget(this);
    m_lines = new QVBoxLayout(m_table);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(2);
    layout->addWidget(m_table);
    auto *area = new ClearArea(this);
    area->setObjectName(QStringLiteral("clearArea"));
    area->setMinimumHeight(120);
    area->onClick = [this] { m_model->clearSelection(); };
    m_emptyArea = area;
    layout->addWidget(area, 1);

    connect(m_selectAll, &QCheckBox::clicked, this, [this](bool on) { m_model->setAllChecked(on); });
    connect(m_confirmSwitch, &QCheckBox::toggled, this, [](bool on) { OrdersOverviewModel::setAskBeforeDelete(on); });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        m_model->requestDelete();
        showConfirmation();
    });
    connect(m_model, &OrdersOverviewModel::changed, this, &OrdersOverview::rebuild);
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

    Layouts::disposeLater(m_lines);
    m_shownLines.clear();
    m_lines->addWidget(headerLine());
    auto *rule = new QFrame(m_table);
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    m_lines->addWidget(rule);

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
    checkColumn->setFixedSize(18, 1);
    headerRow->addWidget(checkColumn);
    const OverviewColumn current = OrdersOverviewModel::sortColumn();
    const bool ascending = OrdersOverviewModel::ascending();
    for (OverviewColumn column : OrdersOverviewModel::columns()) {
        auto *cell = new HeaderCell(OrdersOverviewModel::header(column), OrdersOverviewModel::headerHelp(column),
                                    column == current, ascending, alignsRight(column), header);
        cell->setObjectName(QStringLiteral("header-") + OrdersOverviewModel::rawValue(column));
        if (const int w = columnWidth(column); w > 0)
            cell->setFixedWidth(w);
        cell->onClick = [this, column](Qt::KeyboardModifiers) {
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
    const bool checked = m_model->isChecked(row.id);
    auto *line = new ClickableLine(m_table);
    line->setObjectName(QStringLiteral("overviewLine"));
    line->setProperty("orderID", row.id.toString());
    line->setToolTip(OrdersOverviewModel::rowHelp());
    line->setAccessibleName(TextPreview::name(row.title));
    if (checked)
        line->setBackground(Tint::brand, 0.16);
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
    connect(check, &QCheckBox::clicked, this, [this, id](bool on) { m_model->setChecked(id, on); });
    cells->addWidget(check);
    QStringList texts;
    for (OverviewColumn column : OrdersOverviewModel::columns()) {
        const QString text = cellText(row, column);
        cells->addWidget(cellLabel(row, column, text, line), columnWidth(column) > 0 ? 0 : 1);
        texts.append(text);
    }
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
    return {};
}

QLabel *OrdersOverview::cellLabel(const OverviewRow &row, OverviewColumn column, const QString &text, QWidget *line)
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
    const int w = columnWidth(column);
    const Qt::TextElideMode elide = column == OverviewColumn::model ? Qt::ElideMiddle : Qt::ElideRight;
    QLabel *label = nullptr;
    if (w > 0) {
        label = ViewStyle::label(QFontMetrics(font).elidedText(text, elide, w), font, tint, line);
        label->setAccessibleName(text);
        label->setFixedWidth(w);
    } else {
        label = new ClampedLabel(text, 1, line);
        ViewStyle::styleLabel(label, font, tint);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment((alignsRight(column) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (column == OverviewColumn::title || column == OverviewColumn::model)
        label->setToolTip(text);
    return label;
}

QWidget *OrdersOverview::headerCell(OverviewColumn column) const
{
    for (int i = 0; i < m_lines->count(); ++i)
        if (QWidget *w = m_lines->itemAt(i)->widget())
            if (auto *cell = w->findChild<HeaderCell *>(QStringLiteral("header-") + OrdersOverviewModel::rawValue(column)))
                return cell;
    return nullptr;
}

void OrdersOverview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_lines)
        rebuild();
}

QWidget *OrdersOverview::line(const QUuid &id) const
{
    for (int i = 0; i < m_lines->count(); ++i) {
        QWidget *w = m_lines->itemAt(i)->widget();
        if (w && w->objectName() == QLatin1String("overviewLine") && QUuid(w->property("orderID").toString()) == id)
            return w;
    }
    return nullptr;
}

void OrdersOverview::showConfirmation()
{
    if (!m_model->confirming())
        return;
    if (m_confirmation)
        m_confirmation->deleteLater();
    m_confirmation = ConfirmDialog::open(
        this, QStringLiteral("ordersDeleteConfirmation"), m_model->confirmTitle(), OrdersOverviewModel::confirmMessage(),
        QStringLiteral("Löschen"), [this] { m_model->confirm(); }, [this] { m_model->cancel(); });
}
