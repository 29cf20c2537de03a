/*
 * Checks the window as a person sees it: each check returns an empty string when its rule holds,
 * else a sentence saying what breaks it. mainWindow finds the visible main window, which resize
 * and shoot fall back on. tableFits and fewCuts measure column texts with font metrics plus a
 * margin taken from the style's focus-frame metric, and share the anonymous helpers widgetCuts,
 * for widgets placed in cells, and neededWidth, for what a column's texts ask for. contrast grabs
 * the widget's pixels and compares luminance, while doubleClickRow acts rather than checks,
 * sending synthetic mouse events synchronously.
 */
#include "ui/app/UiScriptChecks.h"

#include "ui/app/UiScript.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <cmath>

namespace {

// Relative luminance of an sRGB colour.
double luminance(QRgb rgb)
{
    // Linearises one 8-bit sRGB channel: values up to 0.04045 (about 10 of 255) scale linearly,
    // higher ones follow the 2.4 power curve, so 255 gives 1.0 and 0 gives 0.
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights sum to 1, so white yields 1.0 and black 0.
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrastOf(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The ratio runs from 1 to 21 whichever colour is passed first: black on white gives (1 +
    // 0.05) / (0 + 0.05) = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void sendMouse(QWidget *target, QEvent::Type type, const QPointF &local, Qt::MouseButtons held)
{
    // Qt::LeftButton is the button that triggers even a release, while `held` is what stays down
    // after the event, so callers pass NoButton on release; sendEvent delivers synchronously, so
    // the target has reacted before this returns.
    QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Whether a widget placed in a cell cuts or wraps its text.
bool widgetCuts(QWidget *cell, QString &text)
{
    // The cell itself is tested first, then its descendants; the first visible cut text found is
    // written into `text`, which stays untouched when the result is false.
    QList<QWidget *> all = cell->findChildren<QWidget *>();
    all.prepend(cell);
    for (QWidget *w : all) {
        if (!w->isVisible())
            continue;
        if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().isEmpty()) {
            // A wrapped label counts as cut when it needs more height at its width than it has, or
            // when its text on a single line is wider than its contents rect; an unwrapped one
            // counts as cut when its preferred width exceeds its width.
            const bool cut = label->wordWrap() ? label->heightForWidth(label->width()) > label->height()
                                                     || label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width()
                                               : label->sizeHint().width() > label->width();
            if (cut) {
                text = label->text();
                return true;
            }
        } else if (auto *button = qobject_cast<QAbstractButton *>(w); button && !button->text().isEmpty()) {
            if (button->sizeHint().width() > button->width()) {
                text = button->text();
                return true;
            }
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            // The text's advance plus 8 px must fit, so a 120 px text in a 125 px edit counts as
            // cut.
            if (edit->fontMetrics().horizontalAdvance(edit->text()) + 8 > edit->width()) {
                text = edit->text();
                return true;
            }
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            if (combo->minimumSizeHint().width() > combo->width()) {
                text = combo->currentText();
                return true;
            }
        }
    }
    return false;
}

// The width the texts of a table's column need (its header and its plain cells).
int neededWidth(QTableView *table, int column, int margin)
{
    QAbstractItemModel *model = table->model();
    // The header's title needs its advance plus two margins and 4 px; the section's own size hint
    // wins when it is larger.
    int needed = table->horizontalHeader()->fontMetrics().horizontalAdvance(model->headerData(column, Qt::Horizontal).toString())
               + 2 * margin + 4;
    // The header's title with the sort arrow beside it.
    needed = std::max(needed, table->horizontalHeader()->sectionSizeHint(column));
    // Every row is measured, so the cost grows with the row count; a cell's FontRole overrides the
    // table's font.
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex index = model->index(r, column);
        const QVariant font = index.data(Qt::FontRole);
        const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : table->font());
        needed = std::max(needed, metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 2 * margin);
        // A cell its delegate draws with more than its text (a state's dot) needs what the delegate asks for.
        if (table->itemDelegateForIndex(index) != table->itemDelegate())
            needed = std::max(needed, static_cast<QAbstractItemView *>(table)->sizeHintForIndex(index).width());
    }
    return needed;
}

} // namespace

namespace UiScriptChecks {

// The first visible QMainWindow in the order of topLevelWidgets; hidden ones are skipped, and it
// is null when there is none.
QWidget *mainWindow()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(top) && top->isVisible())
            return top;
    return nullptr;
}

QString resize(const QString &sizeText)
{
    QWidget *window = mainWindow();
    // "1440x900" splits at 'x' into 1440 and 900; a missing or non-numeric part converts to 0, so
    // "1440" gives 1440x0, which is empty and is reported instead of applied.
    const QSize size(sizeText.section(u'x', 0, 0).toInt(), sizeText.section(u'x', 1, 1).toInt());
    if (!window || size.isEmpty())
        return QStringLiteral("no main window or no size");
    if (window->size() != size)
        window->resize(size);
    // The size is read back because resize can end at another size, for example one held by the
    // window's minimum or maximum size; the size actually reached is reported.
    return window->size() == size ? QString()
                                  : QStringLiteral("window is %1x%2").arg(window->width()).arg(window->height());
}

QString shoot(const QString &path)
{
    // Precedence: a visible modal widget, else the last visible dialog in topLevelWidgets order,
    // else the main window; an open popup that is not a menu overrides all of them.
    QWidget *target = QApplication::activeModalWidget();
    if (!target || !target->isVisible()) {
        target = mainWindow();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(top) && top->isVisible())
                target = top;
    }
    // An open popover (not a menu) is what a person looks at.
    if (QWidget *popup = QApplication::activePopupWidget(); popup && !popup->inherits("QMenu"))
        target = popup;
    if (!target)
        return QStringLiteral("no window");
    // mkpath's result is ignored, so a folder that cannot be made shows up as the save failure;
    // save picks the format from the path's suffix.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return target->grab().save(path) ? QString() : QStringLiteral("cannot write ") + path;
}

QString noHorizontalScroll(QWidget *widget)
{
    // The widget itself is checked first when it is a scroll area; hidden areas are skipped, and
    // the first offender is named by its objectName, which may be empty.
    QList<QAbstractScrollArea *> areas = widget->findChildren<QAbstractScrollArea *>();
    if (auto *self = qobject_cast<QAbstractScrollArea *>(widget))
        areas.prepend(self);
    for (QAbstractScrollArea *area : areas) {
        if (!area->isVisible())
            continue;
        if (area->horizontalScrollBar()->isVisible())
            return QStringLiteral("a horizontal scroll bar shows in ") + area->objectName();
        auto *scroll = qobject_cast<QScrollArea *>(area);
        // A QScrollArea whose content is wider than its viewport fails even when no horizontal bar
        // shows.
        if (scroll && scroll->widget() && scroll->widget()->width() > scroll->viewport()->width())
            return QStringLiteral("content %1 wide in a view of %2")
                .arg(scroll->widget()->width())
                .arg(scroll->viewport()->width());
    }
    return {};
}

QString apart(QWidget *widget)
{
    // Collects texts visible within the widget's window and with a positive size: labels with
    // text, and every button, even one without text.
    QList<QWidget *> texts;
    for (QWidget *w : widget->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(widget->window()) || w->width() <= 0 || w->height() <= 0)
            continue;
        auto *label = qobject_cast<QLabel *>(w);
        auto *button = qobject_cast<QAbstractButton *>(w);
        if ((label && !label->text().isEmpty()) || button)
            texts << w;
    }
    // What shows of a text: a scrolled view shows only what lies in its viewport.
    auto shownRect = [](QWidget *w) {
        // Each enclosing scroll area's viewport clips the rect, so a text scrolled out of view
        // yields an empty rect that intersects nothing.
        QRect shown = UiScript::onScreen(w);
        for (QWidget *up = w->parentWidget(); up; up = up->parentWidget())
            if (auto *area = qobject_cast<QAbstractScrollArea *>(up))
                shown &= UiScript::onScreen(area->viewport());
        return shown;
    };
    // Outside a scrolled view, a text that runs past its window's edge is cut off.
    auto scrolled = [](QWidget *w) {
        for (QWidget *up = w->parentWidget(); up; up = up->parentWidget())
            if (qobject_cast<QAbstractScrollArea *>(up))
                return true;
        return false;
    };
    // A text squeezed below the height it needs shows only part of its lines.
    for (QWidget *w : texts) {
        auto *label = qobject_cast<QLabel *>(w);
        const int needed = label && label->wordWrap() ? label->heightForWidth(label->width())
                                                      : w->minimumSizeHint().height();
        // One pixel of slack: a text 19 px high that needs 20 passes, one that needs 21 fails.
        if (w->height() + 1 < needed)
            return QStringLiteral("\"%1\" is %2 px high and needs %3")
                .arg(label ? label->text() : w->accessibleName())
                .arg(w->height())
                .arg(needed);
    }
    // A text outside any scrolled view must lie wholly inside its window's on-screen rect.
    for (QWidget *w : texts)
        if (!scrolled(w) && !UiScript::onScreen(w->window()).contains(UiScript::onScreen(w)))
            return QStringLiteral("\"%1\" runs past the window's edge")
                .arg(w->accessibleName().isEmpty() && qobject_cast<QLabel *>(w) ? qobject_cast<QLabel *>(w)->text()
                                                                                : w->accessibleName());
    // Each unordered pair is compared once; a text inside another, such as a label within a
    // button, is skipped, and only the parts each shows are tested.
    for (qsizetype i = 0; i < texts.size(); ++i)
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            QWidget *a = texts[i];
            QWidget *b = texts[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            if (shownRect(a).intersects(shownRect(b))) {
                auto shown = [](QWidget *w) {
                    if (auto *label = qobject_cast<QLabel *>(w))
                        return label->text();
                    // Only labels and buttons are collected, so a non-label here is a button.
                    return w->accessibleName().isEmpty() ? qobject_cast<QAbstractButton *>(w)->text() : w->accessibleName();
                };
                return QStringLiteral("\"%1\" lies on \"%2\"").arg(shown(a), shown(b));
            }
        }
    return {};
}

QString doubleClickRow(QWidget *widget, int row)
{
    auto *view = qobject_cast<QAbstractItemView *>(widget);
    // A row at or beyond the row count fails; the first column's cell is the target.
    if (!view || !view->model() || row >= view->model()->rowCount())
        return QStringLiteral("no such row");
    const QModelIndex index = view->model()->index(row, 0);
    // Scrolling first puts the cell inside the viewport, so its centre is a point the viewport
    // receives.
    view->scrollTo(index);
    const QPointF at = view->visualRect(index).center();
    QWidget *port = view->viewport();
    // Press, release, double-click, release is the order a real double click produces.
    sendMouse(port, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(port, QEvent::MouseButtonRelease, at, Qt::NoButton);
    sendMouse(port, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    sendMouse(port, QEvent::MouseButtonRelease, at, Qt::NoButton);
    return {};
}

QString tableFits(QWidget *widget)
{
    auto *table = qobject_cast<QTableView *>(widget);
    if (!table || !table->model())
        return QStringLiteral("no table");
    QHeaderView *header = table->horizontalHeader();
    QAbstractItemModel *model = table->model();
    // The margin is the style's focus-frame margin plus 1: a margin metric of 2 gives 3, so a
    // cell's text needs its advance plus 6 px.
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    // The table counts as filled when the header's total length reaches the viewport's width less
    // 1 px.
    const bool filled = header->length() >= table->viewport()->width() - 1;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        // Columns fitted to the width by their texts share it like stretching ones.
        const bool fitted = table->findChild<QObject *>(QStringLiteral("columnFit"), Qt::FindDirectChildrenOnly);
        const bool stretches = fitted || header->sectionResizeMode(c) == QHeaderView::Stretch
                            || (header->stretchLastSection() && c == model->columnCount() - 1);
        const int width = header->sectionSize(c);
        // Returns an empty string when the cut is excused, else the failure to report.
        auto cut = [&](const QString &text) -> QString {
            // A fitted column cuts only while no other column keeps room to spare.
            if (fitted && filled)
                for (int d = 0; d < model->columnCount(); ++d)
                    if (const int spare = header->sectionSize(d) - neededWidth(table, d, margin);
                        d != c && !header->isSectionHidden(d) && !table->indexWidget(model->index(0, d)) && spare > 16)
                        return QStringLiteral("column \"%1\" cuts \"%2\" while \"%3\" has %4 px to spare")
                            .arg(model->headerData(c, Qt::Horizontal).toString(), text,
                                 model->headerData(d, Qt::Horizontal).toString())
                            .arg(spare);
            // A stretching column may cut while the columns fill the table's width.
            if (stretches && filled)
                return {};
            return QStringLiteral("column \"%1\" (%2 px%3) cuts \"%4\"")
                .arg(model->headerData(c, Qt::Horizontal).toString())
                .arg(width)
                .arg(stretches ? QStringLiteral(", stretching, table not filled") : QString())
                .arg(text);
        };
        const QString head = model->headerData(c, Qt::Horizontal).toString();
        // The same header formula as neededWidth, without the section's size hint.
        if (header->fontMetrics().horizontalAdvance(head) + 2 * margin + 4 > width)
            if (QString why = cut(head); !why.isEmpty())
                return why;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex index = model->index(r, c);
            // A cell holding a widget is judged by that widget's texts alone; its model text is
            // not measured.
            if (QWidget *cell = table->indexWidget(index)) {
                QString text;
                if (widgetCuts(cell, text))
                    if (QString why = cut(text); !why.isEmpty())
                        return why;
                continue;
            }
            const QString text = index.data(Qt::DisplayRole).toString();
            const QVariant font = index.data(Qt::FontRole);
            const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : table->font());
            // An empty text never counts as cut.
            if (!text.isEmpty() && metrics.horizontalAdvance(text) + 2 * margin > width)
                if (QString why = cut(text); !why.isEmpty())
                    return why;
        }
    }
    return {};
}

// Counts cutting columns without excusing stretching ones: with `most` 2, three cutting columns
// fail, and all three are listed with their widths.
QString fewCuts(QWidget *widget, int most)
{
    auto *table = qobject_cast<QTableView *>(widget);
    if (!table || !table->model())
        return QStringLiteral("no table");
    QHeaderView *header = table->horizontalHeader();
    QAbstractItemModel *model = table->model();
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    QStringList cutting;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const int width = header->sectionSize(c);
        const QString head = model->headerData(c, Qt::Horizontal).toString();
        bool cut = header->fontMetrics().horizontalAdvance(head) + 2 * margin + 4 > width;
        // The row loop stops at a column's first cut; a widget cell sets `cut` before continuing,
        // so a cut found there also ends it.
        for (int r = 0; r < model->rowCount() && !cut; ++r) {
            const QModelIndex index = model->index(r, c);
            if (QWidget *cell = table->indexWidget(index)) {
                QString text;
                cut = widgetCuts(cell, text);
                continue;
            }
            const QString text = index.data(Qt::DisplayRole).toString();
            const QVariant font = index.data(Qt::FontRole);
            const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : table->font());
            cut = !text.isEmpty() && metrics.horizontalAdvance(text) + 2 * margin > width;
        }
        if (cut)
            cutting << QStringLiteral("%1 (%2 px)").arg(head).arg(width);
    }
    if (cutting.size() <= most)
        return {};
    return QStringLiteral("%1 columns cut their texts: %2").arg(cutting.size()).arg(cutting.join(QStringLiteral(", ")));
}

QString contrast(QWidget *widget, double ratio)
{
    // Scrolled into view first: the picture is what a person sees.
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
            // Only the nearest enclosing QScrollArea scrolls, with no margin around the widget.
            scroll->ensureWidgetVisible(widget, 0, 0);
            break;
        }
    QWidget *window = widget->window();
    // The rect is clipped to the window, so parts lying outside it are not grabbed.
    const QRect area = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()) & window->rect();
    // RGB32 gives every pixel the same alpha, so pixels of equal colour count under one key.
    const QImage picture = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    if (picture.isNull())
        return QStringLiteral("no picture");
    // What lies behind is the colour most pixels have; the text is the pixel
    // that stands out from it most.
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y)];
    // The background is the most frequent colour; between equally frequent colours, the hash's
    // iteration order decides.
    QRgb behind = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            behind = it.key();
        }
    // Starting at 1.0, the ratio of a colour with itself, a uniform picture scores 1.0; with
    // `ratio` 4.5, grey text scoring 3.2 fails.
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrastOf(it.key(), behind));
    if (best >= ratio)
        return {};
    // The score is printed with two decimals, and the background as QColor::name gives it
    // (#rrggbb).
    return QStringLiteral("contrast %1 on %2").arg(best, 0, 'f', 2).arg(QColor(behind).name());
}

} // namespace UiScriptChecks
