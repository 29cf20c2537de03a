#include "ui/app/UiScriptRows.h"

#include "ui/app/UiScript.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPixmap>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace UiScriptRows {

namespace {

// What a row may have beyond what it shows: a delegate's or a frame's few pixels.
constexpr int widgetSlack = 8;
constexpr int itemSlack = 16;
// Item views are checked up to this row: their rows come from one rule.
constexpr int mostItemRows = 400;
// A text is measured by its start: more never shows in a row of a few lines.
constexpr qsizetype measuredChars = 4000;

int widgetNeed(const QWidget *widget);

// The lines a label's text takes at the label's width, at most mostLines of them.
int labelNeed(const QLabel *label)
{
    if (!label->pixmap().isNull() || label->text().isEmpty())
        return label->sizeHint().height();
    const QMargins m = label->contentsMargins();
    const int frame = m.top() + m.bottom() + 2 * label->margin();
    const int need = label->wordWrap() || label->hasHeightForWidth() ? label->heightForWidth(label->width())
                                                                     : label->sizeHint().height();
    const int most = mostLines * QFontMetrics(label->font()).lineSpacing() + frame;
    return std::min(need > 0 ? need : label->sizeHint().height(), most);
}

// What a layout's visible items need, stacked (a column) or side by side (a row).
int layoutNeed(const QLayout *layout)
{
    const QMargins m = layout->contentsMargins();
    const auto *box = qobject_cast<const QBoxLayout *>(layout);
    if (!box)
        return layout->sizeHint().height();
    const bool column = box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop;
    int total = 0;
    int shown = 0;
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem *item = box->itemAt(i);
        int need = 0;
        if (const QWidget *w = item->widget()) {
            if (w->isHidden())
                continue;
            need = widgetNeed(w);
        } else if (const QLayout *inner = item->layout()) {
            if (inner->isEmpty())
                continue;
            need = layoutNeed(inner);
        } else if (QSpacerItem *spacer = item->spacerItem()) {
            need = column ? spacer->sizeHint().height() : 0;
        }
        if (column) {
            total += need;
            ++shown;
        } else {
            total = std::max(total, need);
        }
    }
    if (column && shown > 1)
        total += std::max(0, box->spacing()) * (shown - 1);
    return total + m.top() + m.bottom();
}

int widgetNeed(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return labelNeed(label);
    if (const QLayout *layout = widget->layout())
        return layoutNeed(layout);
    // A control without parts: as high as it asks to be, or as its least height.
    return std::max(widget->sizeHint().height(), widget->minimumHeight());
}

QString shortText(QString text)
{
    text = text.left(200).simplified();
    return text.size() > 60 ? text.left(59) + u'…' : text;
}

// The row's name in a reason: its accessible name, else its first text.
QString rowName(const QWidget *row)
{
    if (!row->accessibleName().isEmpty())
        return shortText(row->accessibleName());
    for (const QLabel *label : row->findChildren<QLabel *>())
        if (label->isVisible() && !label->text().isEmpty())
            return shortText(label->text());
    return row->objectName();
}

// The height one cell of an item view needs for its text (wrapped at the
// column's width where the view wraps, at most mostLines lines), its symbol,
// its check box and a widget set into it.
int cellNeed(const QAbstractItemView *view, const QModelIndex &index, int width, bool wraps)
{
    int need = 0;
    const QString text = index.data(Qt::DisplayRole).toString().left(measuredChars);
    const QVariant fontValue = index.data(Qt::FontRole);
    const QFont font = fontValue.isValid() ? fontValue.value<QFont>() : view->font();
    const QFontMetrics metrics(font);
    if (!text.isEmpty()) {
        const int lines = wraps ? metrics.boundingRect(QRect(0, 0, std::max(1, width - 8), 1 << 20), Qt::TextWordWrap, text).height()
                                : metrics.lineSpacing() * int(text.count(u'\n') + 1);
        need = std::min(lines, mostLines * metrics.lineSpacing());
    }
    const QVariant symbol = index.data(Qt::DecorationRole);
    if (symbol.canConvert<QPixmap>() && symbol.typeId() == QMetaType::QPixmap)
        need = std::max(need, symbol.value<QPixmap>().height());
    else if (symbol.typeId() == QMetaType::QIcon || symbol.typeId() == QMetaType::QColor)
        need = std::max(need, view->iconSize().isValid() ? view->iconSize().height() : 16);
    if (index.data(Qt::CheckStateRole).isValid())
        need = std::max(need, 16);
    if (const QWidget *cell = view->indexWidget(index); cell && !cell->isHidden())
        need = std::max(need, widgetNeed(cell));
    return need;
}

// Why a row of the view is higher than what it shows needs; empty when none is.
QString itemRowsTooHigh(const QAbstractItemView *view)
{
    const QAbstractItemModel *model = view->model();
    if (!model)
        return {};
    const auto *table = qobject_cast<const QTableView *>(view);
    const auto *list = qobject_cast<const QListView *>(view);
    const auto *tree = qobject_cast<const QTreeView *>(view);
    const bool wraps = table ? table->wordWrap() : list ? list->wordWrap() : tree ? tree->wordWrap() : false;
    const int oneLine = QFontMetrics(view->font()).lineSpacing();
    const int rows = std::min(model->rowCount(), mostItemRows);
    for (int row = 0; row < rows; ++row) {
        if (table && table->isRowHidden(row))
            continue;
        const int height = table ? table->rowHeight(row) : view->visualRect(model->index(row, 0)).height();
        if (height <= 0)
            continue;
        int need = oneLine;
        for (int column = 0; column < model->columnCount(); ++column) {
            if (table && table->isColumnHidden(column))
                continue;
            const QModelIndex index = model->index(row, column);
            const int width = table ? table->columnWidth(column) : tree ? tree->columnWidth(column) : view->visualRect(index).width();
            if (width <= 0)
                continue;
            need = std::max(need, cellNeed(view, index, width, wraps));
        }
        if (height > need + itemSlack)
            return QStringLiteral("row %1 of %2 is %3 px high where what it shows needs %4 px (%5)")
                .arg(row)
                .arg(view->accessibleName().isEmpty() ? view->objectName() : view->accessibleName())
                .arg(height)
                .arg(need)
                .arg(shortText(model->index(row, 0).data().toString()));
    }
    return {};
}

// A row of a widget table: its object name or its class ends in "Row" or "Line".
bool isWidgetRow(const QWidget *w)
{
    if (!w->layout())
        return false;
    for (const QString &name : {w->objectName(), QString::fromLatin1(w->metaObject()->className())})
        if (name.endsWith(QStringLiteral("Row")) || name.endsWith(QStringLiteral("Line")))
            return true;
    return false;
}

QString rowsTooHigh(QWidget *root)
{
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!w->isVisible())
            continue;
        if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            if (const QString why = itemRowsTooHigh(view); !why.isEmpty())
                return why;
        } else if (isWidgetRow(w)) {
            const int need = layoutNeed(w->layout());
            if (w->height() > need + widgetSlack)
                return QStringLiteral("the row „%1“ (%2) is %3 px high where what it shows needs %4 px")
                    .arg(rowName(w), w->objectName())
                    .arg(w->height())
                    .arg(need);
            // Nor lower: a text wrapped to more lines than its row gives room is cut off.
            if (w->height() + widgetSlack < need)
                return QStringLiteral("the row „%1“ (%2) is %3 px high where what it shows needs %4 px: its text is cut off")
                    .arg(rowName(w), w->objectName())
                    .arg(w->height())
                    .arg(need);
        }
    }
    return {};
}

} // namespace

std::optional<QString> check(const QString &verb, const QString &rest)
{
    if (verb == u"rowheights") {
        QList<QWidget *> roots;
        if (rest.trimmed().isEmpty()) {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->isVisible())
                    roots << top;
        } else {
            roots = UiScript::named(rest);
            if (roots.isEmpty())
                return QStringLiteral("nothing visible is named ") + rest;
        }
        for (QWidget *root : roots)
            if (const QString why = rowsTooHigh(root); !why.isEmpty())
                return why;
        return QString();
    }
    if (verb == u"beside") {
        const QStringList parts = rest.split(u'=');
        if (parts.size() != 3)
            return QStringLiteral("beside wants <a>=<b>=<px>");
        const int most = parts[2].toInt();
        const QList<QWidget *> first = UiScript::named(parts[0]);
        const QList<QWidget *> second = UiScript::named(parts[1]);
        if (first.isEmpty() || second.isEmpty())
            return QStringLiteral("nothing visible is named ") + (first.isEmpty() ? parts[0] : parts[1]);
        double nearest = 1e9;
        for (const QWidget *a : first)
            for (const QWidget *b : second) {
                const QRect ra = UiScript::onScreen(a), rb = UiScript::onScreen(b);
                const int dx = std::max({0, ra.left() - rb.right() - 1, rb.left() - ra.right() - 1});
                const int dy = std::max({0, ra.top() - rb.bottom() - 1, rb.top() - ra.bottom() - 1});
                nearest = std::min(nearest, std::hypot(double(dx), double(dy)));
            }
        if (nearest <= most)
            return QString();
        return QStringLiteral("%1 lies %2 px from %3").arg(parts[0]).arg(int(std::lround(nearest))).arg(parts[1]);
    }
    return std::nullopt;
}

} // namespace UiScriptRows
