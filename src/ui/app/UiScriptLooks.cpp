// The look checks of the window's test script.
#include "ui/app/UiScriptLooks.h"

#include "ui/app/UiScript.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QRegularExpression>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace UiScriptLooks {

namespace {

// The relative luminance that WCAG defines: each sRGB channel is linearised, then weighted by how
// bright the eye sees red, green and blue, so white gives 1 and black 0.
double luminance(const QColor &c)
{
    // The channel values from redF() and the like lie in 0…1; small values are taken as linear and
    // the rest follow the power curve.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The widest line of a label's plain text.
int textWidth(const QFontMetrics &metrics, const QString &text)
{
    // An empty text gives one empty line, so its width is 0.
    int widest = 0;
    for (const QString &line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The width a label could have in its row: its parent's width less what the
// widgets beside it (at the same height) take.
int roomInRow(const QLabel *label)
{
    // A label without a parent has only its own width as room.
    const QWidget *parent = label->parentWidget();
    if (!parent)
        return label->width();
    // The gap taken off after each neighbour in the row.
    constexpr int spacing = 6;
    int room = parent->contentsRect().width();
    // Only the parent's direct children count, since widgets nested deeper lie inside those
    // children's geometry.
    for (const QObject *child : parent->children()) {
        auto *beside = qobject_cast<const QWidget *>(child);
        if (!beside || beside == label || !beside->isVisible() || beside->isWindow())
            continue;
        const QRect at = beside->geometry();
        // Two widgets share the row when their vertical spans overlap: a label from y 10 to 29 and
        // a button from 5 to 35 overlap, so the button's width plus 6 comes off the room.
        if (at.top() < label->geometry().bottom() && at.bottom() > label->geometry().top())
            room -= at.width() + spacing;
    }
    return room;
}

// A plain-text label counts as cut in two ways: it ends in "…" although its row has room for the
// full text in its tool tip or accessible name, or it does not wrap and its text is wider than its
// contents.
bool labelIsCut(const QLabel *label)
{
    const QString text = label->text();
    // Rich text and pictures are not measured, as their drawn width is not that of the raw text.
    if (text.isEmpty() || label->textFormat() == Qt::RichText || Qt::mightBeRichText(text) || !label->pixmap().isNull())
        return false;
    // Shortened with "…" while its whole text is there to be read, and the
    // row it stands in would have room for the whole text.
    if (text.endsWith(u'…')) {
        // Margins and spacings of the row that the room does not count.
        constexpr int rowSlack = 24;
        const int room = roomInRow(label);
        // The full text is looked for in the tool tip, then in the accessible name; it must be
        // longer than the shown text and not end in "…" itself.
        for (const QString &whole : {label->toolTip(), label->accessibleName()})
            if (whole.size() > text.size() && !whole.endsWith(u'…')
                && textWidth(label->fontMetrics(), whole) + label->contentsMargins().left() + label->contentsMargins().right()
                       + rowSlack <= room)
                return true;
    }
    // A wrapping label breaks its lines instead of running past its width, so the width test below
    // does not apply to it.
    if (label->wordWrap())
        return false;
    // One pixel of leeway absorbs rounding: contents 100 px wide hold a text of 101 px, but not
    // one of 102 px.
    return label->contentsRect().width() + 1 < textWidth(label->fontMetrics(), text);
}

// Only an empty field shows its placeholder, so a field that holds text or has no placeholder
// never counts as cut.
bool placeholderIsCut(const QLineEdit *edit)
{
    if (!edit->text().isEmpty() || edit->placeholderText().isEmpty())
        return false;
    // The option is filled as the style expects for a line edit, so subElementRect gives the
    // rectangle the text is drawn in.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    // Text margins set on the field narrow the room further.
    room = room.marginsRemoved(edit->textMargins());
    constexpr int sideMargin = 2;  // the field's own inset on each side
    // With a room of 120 px, a placeholder up to 116 px wide fits.
    return room.width() - 2 * sideMargin < edit->fontMetrics().horizontalAdvance(edit->placeholderText());
}

// A table that elides a cell's text while free width lies beside its columns.
bool tableWastesWidth(const QTableView *table)
{
    // The summed widths of the columns that are not hidden.
    const QHeaderView *header = table->horizontalHeader();
    int used = 0;
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c))
            used += header->sectionSize(c);
    // When the columns fill the viewport to within 2 px, no width is free, and eliding there
    // wastes none.
    if (used + 2 >= table->viewport()->width())
        return false;
    const QAbstractItemModel *model = table->model();
    constexpr int cellPadding = 8;
    // Every cell of the model is checked, including rows scrolled out of view; one text that is
    // wider, with its padding, than its column's section is enough.
    for (int r = 0; model && r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c) {
            const QString text = model->index(r, c).data().toString();
            if (!text.isEmpty() && table->fontMetrics().horizontalAdvance(text) + cellPadding > header->sectionSize(c))
                return true;
        }
    return false;
}

// Walks the root and every widget below it. Hidden and zero-width widgets are skipped, as they
// show nothing, and each other widget is tested by the first kind it matches, in the order button,
// label, line edit, table. Each finding is a kind word followed by the text.
QStringList cutTexts(QWidget *root)
{
    QStringList cut;
    QList<QWidget *> all = root->findChildren<QWidget *>();
    all.prepend(root);
    for (QWidget *w : all) {
        if (!w->isVisible() || w->width() <= 0)
            continue;
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            // A button narrower than its size hint cannot show its whole text.
            if (!button->text().isEmpty() && button->width() < button->sizeHint().width())
                cut << QStringLiteral("button ") + button->text();
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            if (labelIsCut(label))
                cut << QStringLiteral("label ") + label->text();
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            if (placeholderIsCut(edit))
                cut << QStringLiteral("placeholder ") + edit->placeholderText();
        } else if (auto *table = qobject_cast<QTableView *>(w)) {
            if (tableWastesWidth(table))
                cut << QStringLiteral("table ") + table->objectName() + QStringLiteral(" elides beside free width");
        }
    }
    return cut;
}

// The contrast of a widget's text as drawn: its most frequent colour counts as
// the background, the colour that stands out most from it as the text.
double drawnContrast(QWidget *widget)
{
    // grab draws the widget into a pixmap as it looks, its children included.
    const QImage image = widget->grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    // On an empty picture no colour is counted, and the result stays 1.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    // The text's own colour must cover some pixels, not only a border's corner.
    const int enough = std::max(3, int(image.width() * image.height() / 400));
    // 1 is the lowest ratio, that of a colour against itself, and it is the result when no other
    // colour covers enough pixels.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() >= enough)
            best = std::max(best, contrastRatio(QColor(background), QColor(it.key())));
    return best;
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each verb reads its own arguments from `rest`, most as a name before the first "=" and a value
// after it. A verb not handled here is passed on to attemptShot, which is asked last.
std::optional<bool> attempt(const QString &verb, const QString &rest, const Report &report)
{
    if (verb == u"pick") {
        const QString name = rest.section(u'=', 0, 0);
        // section(u'=', 1) takes everything after the first "=", so an item may itself contain
        // "=".
        const QString item = rest.section(u'=', 1);
        // Several widgets may share the name, and the first that takes the item wins.
        for (QWidget *w : UiScript::named(name)) {
            // A choice box takes the item as a person's choice does.
            if (auto *box = qobject_cast<QComboBox *>(w); box && box->isEnabled()) {
                // An item missing from this box lets the next widget of the name be tried.
                const int index = box->findText(item);
                if (index < 0)
                    continue;
                box->setCurrentIndex(index);
                // setCurrentIndex alone does not emit activated, which Qt emits only on a user's
                // choice, so it is emitted here to run the slots that react to a choice.
                emit box->activated(index);
                return true;
            }
            auto *button = qobject_cast<QToolButton *>(w);
            if (!button || !button->menu() || !button->isEnabled())
                continue;
            emit button->menu()->aboutToShow();  // the menu fills itself when it opens
            for (QAction *action : button->menu()->actions())
                if (action->isEnabled() && QString(action->text()).remove(u'&') == item) {
                    action->trigger();
                    return true;
                }
        }
        return false;
    }
    if (verb == u"menu" || verb == u"rows") {
        const QString name = rest.section(u'=', 0, 0);
        // The pattern is not anchored, so it matches anywhere in the joined text unless it holds ^
        // and $.
        const QRegularExpression pattern(rest.section(u'=', 1));
        for (QWidget *w : UiScript::named(name)) {
            QStringList parts;
            // A tool button with a menu is read only for "menu" and an item view only for "rows";
            // other widgets of the name are skipped.
            if (auto *button = qobject_cast<QToolButton *>(w); button && button->menu() && verb == u"menu") {
                emit button->menu()->aboutToShow();
                for (QAction *action : button->menu()->actions())
                    if (!action->isSeparator() && !action->text().isEmpty())
                        parts << QString(action->text()).remove(u'&');
            } else if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model() && verb == u"rows") {
                const QAbstractItemModel *model = view->model();
                for (int row = 0; row < model->rowCount(); ++row) {
                    QStringList cells;
                    for (int column = 0; column < model->columnCount(); ++column)
                        cells << model->data(model->index(row, column)).toString();
                    // A row of "a" and "b" gives "a | b", and two such rows give "a | b || c | d".
                    parts << cells.join(QStringLiteral(" | "));
                }
            } else {
                continue;
            }
            const QString text = parts.join(verb == u"menu" ? QStringLiteral(" | ") : QStringLiteral(" || "));
            if (pattern.match(text).hasMatch())
                return true;
            // `told` is shared by both verbs and by every name, and it is updated even when
            // nothing is reported, so a text is reported again only after a different one has come
            // between.
            static QString told;  // each text that does not match is told once
            if (text != told)
                report(QStringLiteral("why ") + text);
            told = text;
        }
        return false;
    }
    if (verb == u"uncut") {
        // An unknown name leaves the step not done and reports nothing.
        const QList<QWidget *> found = UiScript::named(rest);
        if (found.isEmpty())
            return false;
        QStringList cut;
        for (QWidget *w : found)
            cut << cutTexts(w);
        for (const QString &what : cut)
            report(QStringLiteral("cut ") + what);
        // Each cut text is reported, and the step is done only when none was found.
        return cut.isEmpty();
    }
    if (verb == u"once") {
        // Counts labels, not occurrences: a label that holds the text twice counts once.
        int shown = 0;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (QLabel *label : top->findChildren<QLabel *>())
                if (label->isVisible() && label->text().contains(rest))
                    ++shown;
        }
        if (shown != 1)
            report(QStringLiteral("shown %1 times: ").arg(shown) + rest);
        return shown == 1;
    }
    if (verb == u"times") {
        // "times <n> <text>": waits until exactly n visible labels show the text (both places that say a state).
        const int wanted = rest.section(u' ', 0, 0).toInt();
        const QString text = rest.section(u' ', 1);
        int shown = 0;
        for (QLabel *label : UiScript::visibleLabels())
            if (label->text().contains(text))
                ++shown;
        // Reset to -1 once the count matches, so a later mismatch with the same count as before is
        // reported again.
        static int told = -1;  // each count that does not match is told once
        if (shown != wanted && shown != told)
            report(QStringLiteral("shown %1 times: ").arg(shown) + text);
        told = shown == wanted ? -1 : shown;
        return shown == wanted;
    }
    if (verb == u"contrast") {
        const QString name = rest.section(u'=', 0, 0);
        // A missing or non-numeric minimum reads as 0, which every ratio meets.
        const double minimum = rest.section(u'=', 1).toDouble();
        const QList<QWidget *> found = UiScript::named(name);
        if (found.isEmpty())
            return false;
        // Only the first widget of the name is measured.
        const double ratio = drawnContrast(found.first());
        report(QStringLiteral("contrast %1 %2").arg(name).arg(ratio, 0, 'f', 2));
        // A ratio of 4.48 against a minimum of 4.5 fails and is reported as "contrast <name>
        // 4.48".
        return ratio >= minimum;
    }
    // Every verb not handled above goes to the screenshot verbs, which answer nothing for a verb
    // they do not know either.
    return attemptShot(verb, rest, report);
}

} // namespace UiScriptLooks
