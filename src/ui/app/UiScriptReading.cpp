// The reading steps of the window's test script: is every text shown whole or
// ending in "…", and does a text lie in view.
#include "ui/app/UiScriptReading.h"

#include "ui/app/UiScript.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <climits>
#include <cmath>

namespace UiScriptReading {

namespace {

const QChar ellipsis(0x2026);
// Item views are read up to this row: their rows come from one rule.
constexpr int mostRows = 400;
// The reasons a step gives at most.
constexpr int mostReasons = 6;
// Pixels a text may lack before it counts as cut (rounding of a font's advances).
constexpr int slack = 2;

// Collapses runs of whitespace and line breaks into single spaces, then keeps at most 80
// characters so a reason stays one readable line. The first 400 characters bound the work on huge
// texts. For example, a 120-character text becomes its first 79 characters plus "…".
QString shown(QString text)
{
    text = text.left(400).simplified();
    return text.size() > 80 ? text.left(79) + ellipsis : text;
}

// Prefers the accessible name, shortened and capped at 60 characters, then the object name, then
// the class name. A reason therefore always names something, even for an unnamed widget.
QString nameOf(const QWidget *w)
{
    if (!w->accessibleName().isEmpty())
        return shown(w->accessibleName()).left(60);
    if (!w->objectName().isEmpty())
        return w->objectName();
    return QString::fromLatin1(w->metaObject()->className());
}

// Builds one reason in the form "kind name „text“: how", for example "button Save „Save all“:
// needs 90 px, has 70 px".
QString reason(const QWidget *w, const QString &kind, const QString &text, const QString &how)
{
    return QStringLiteral("%1 %2 „%3“: %4").arg(kind, nameOf(w), shown(text), how);
}

// The text as a button or an action shows it: "&" marks the key, "&&" is one "&".
QString withoutMnemonic(QString text)
{
    // The doubled ampersand is parked on a private-use character first, so the removal of single
    // "&" marks cannot eat the literal one; it is put back afterwards. For example, "Save &&
    // &Quit" becomes "Save & Quit".
    text.replace(QStringLiteral("&&"), QString(QChar(0xE000)));
    text.remove(u'&');
    text.replace(QChar(0xE000), u'&');
    return text;
}

// A text with line breaks is as wide as its widest line, and each piece split at "\n" is measured
// on its own. An empty text gives 0.
int widestLine(const QFontMetrics &metrics, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// Only the trimmed length counts, so padding spaces do not make a short text long. Callers use
// this to report short texts that are cut even when the cut ends properly in "…".
bool tooShortToCut(const QString &text) { return text.trimmed().size() <= shortText; }

// Where a widget shows, in its own coordinates: its rectangle less what its
// parents cut off. The view of a scroll area cuts off nothing that scrolling
// brings in: nothing above or below, nothing beside while its scroll bar shows.
QRect shownPart(const QWidget *w)
{
    // Works in the widget's own coordinates. The offset sums each child's position, so each
    // parent's rectangle, moved by minus the offset, lands in the same coordinates as the widget.
    // The walk stops at the widget's window. For example, a label 80 px wide at x 10 in a 50 px
    // wide parent keeps x 0 to 39, so 40 px show.
    QRect part = w->rect();
    QPoint offset;
    // Once inside a view that scrolls a way, nothing further out cuts off that way.
    bool upDown = false;
    bool sideways = false;
    const QWidget *child = w;
    for (const QWidget *parent = w->parentWidget(); parent && !child->isWindow();
         child = parent, parent = parent->parentWidget()) {
        offset += child->pos();
        QRect bound = parent->rect().translated(-offset);
        // A parent counts as a scrolling view only when it is the viewport of the scroll area
        // directly above it. Sideways cutting is lifted only while the horizontal scroll bar
        // shows; without that bar, the viewport's sides still cut.
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(parent->parentWidget());
            area && area->viewport() == parent) {
            upDown = true;
            sideways = sideways || (area->horizontalScrollBar() && area->horizontalScrollBar()->isVisible());
        }
        if (upDown) {
            // A quarter of the int range makes the bound practically endless while leaving
            // headroom, so intersecting and translating these rectangles cannot overflow.
            bound.setTop(INT_MIN / 4);
            bound.setBottom(INT_MAX / 4);
        }
        if (sideways) {
            bound.setLeft(INT_MIN / 4);
            bound.setRight(INT_MAX / 4);
        }
        part &= bound;
        // Once nothing is left, no outer parent can bring any of it back.
        if (part.isEmpty())
            return part;
    }
    return part;
}

// Where the text of `size` lies in `room` with the alignment.
QRect placed(const QRect &room, QSize size, Qt::Alignment alignment)
{
    // Left and vertically centred are the defaults, as with a label without explicit alignment.
    // For example, room (0,0,100×20) with size 60×14 and AlignRight gives x = 99 + 1 − 60 = 40 and
    // y = (20 − 14) / 2 = 3.
    int x = room.left();
    if (alignment & Qt::AlignRight)
        x = room.right() + 1 - size.width();
    else if (alignment & Qt::AlignHCenter)
        x = room.left() + (room.width() - size.width()) / 2;
    int y = room.top() + (room.height() - size.height()) / 2;
    if (alignment & Qt::AlignTop)
        y = room.top();
    else if (alignment & Qt::AlignBottom)
        y = room.bottom() + 1 - size.height();
    return {QPoint(x, y), size};
}

// Why the drawn text at `at` (in the widget's coordinates) is cut by what the
// parents show of the widget; empty when all of it shows.
QString cutByParents(const QWidget *w, const QRect &at, int lineHeight)
{
    // The lacks are how far the text sticks out past the shown part on its worse side; a negative
    // value means there is spare room. Sideways, only `slack` pixels are forgiven. Up and down, a
    // third of a line is forgiven, so with a line height of 18, up to 6 px may hang over.
    const QRect part = shownPart(w);
    const int lacksX = std::max(part.left() - at.left(), at.right() - part.right());
    const int lacksY = std::max(part.top() - at.top(), at.bottom() - part.bottom());
    if (part.isEmpty())
        return QStringLiteral("lies wholly outside what its parents show");
    if (lacksX > slack)
        return QStringLiteral("its parents cut %1 px of it off at the side").arg(lacksX);
    if (lacksY > lineHeight / 3)
        return QStringLiteral("its parents cut %1 px of it off above or below").arg(lacksY);
    return {};
}

// The size a label's text takes at its width (wrapped where the label wraps).
QSize labelTextSize(const QLabel *label, int width)
{
    // Rich text and Markdown are measured with a QTextDocument whose margin is 0, as the label's
    // contents rectangle already excludes it. Plain text is laid out line by line.
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich || label->textFormat() == Qt::MarkdownText) {
        QTextDocument document;
        // Setting the label as paint device makes the fonts measure for the label's screen, not a
        // default resolution.
        document.documentLayout()->setPaintDevice(const_cast<QLabel *>(label));
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        if (label->textFormat() == Qt::MarkdownText)
            document.setMarkdown(text);
        else
            document.setHtml(text);
        if (label->wordWrap())
            document.setTextWidth(width);
        // When the label wraps, the document is laid out at the label's width, and idealWidth
        // gives the width its lines actually use rather than the full width set.
        const QSizeF size = label->wordWrap() ? QSizeF(document.idealWidth(), document.size().height()) : document.size();
        return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
    }
    // Line breaks become line separators so that QTextLayout ends a line there. Unwrapped lines
    // get an almost endless width, so each one stays a single layout line.
    QString laid = text;
    laid.replace(u'\n', QChar::LineSeparator);
    // Measured for the label's screen, as the label draws it.
    QTextLayout layout(laid, label->font(), const_cast<QLabel *>(label));
    QTextOption option;
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    const QFontMetrics metrics = label->fontMetrics();
    int height = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->wordWrap() ? width : INT_MAX / 4);
        widest = std::max(widest, line.naturalTextWidth());
        height += metrics.lineSpacing();
    }
    layout.endLayout();
    // Height is one line spacing per line, less the leading after the last line, and at least one
    // font height. For example, 3 lines with spacing 17 and leading 1 give 50.
    return {int(std::ceil(widest)), std::max(height - metrics.leading(), metrics.height())};
}

// Empty labels and picture labels show no text to cut. A leading "…" is reported whatever the
// room, since the beginning is then lost.
QString labelCut(const QLabel *label)
{
    const QString text = label->text();
    if (text.trimmed().isEmpty() || !label->pixmap().isNull())
        return {};
    if (text.trimmed().startsWith(ellipsis))
        return reason(label, QStringLiteral("label"), text, QStringLiteral("begins with „…“: it does not show its beginning"));
    // The room is the contents rectangle less the label's margin on every side. The width test
    // allows `slack` pixels, and the height test allows a third of a line, as cutByParents does.
    QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    if (room.width() <= 0 || room.height() <= 0)
        return reason(label, QStringLiteral("label"), text, QStringLiteral("has no room (%1 × %2 px)").arg(label->width()).arg(label->height()));
    const QSize size = labelTextSize(label, room.width());
    const int lineHeight = label->fontMetrics().lineSpacing();
    if (size.width() > room.width() + slack)
        return reason(label, QStringLiteral("label"), text,
                      QStringLiteral("needs %1 px, has %2 px").arg(size.width()).arg(room.width()));
    if (size.height() > room.height() + lineHeight / 3)
        return reason(label, QStringLiteral("label"), text,
                      QStringLiteral("needs %1 px of height, has %2 px").arg(size.height()).arg(room.height()));
    // The text's size is bounded to the room, so an overhang already forgiven above is not counted
    // again against the parents.
    const QString clipped = cutByParents(label, placed(room, size.boundedTo(room.size()), label->alignment()), lineHeight);
    return clipped.isEmpty() ? QString() : reason(label, QStringLiteral("label"), text, clipped);
}

// A paint device that keeps the texts drawn on it and draws nothing: what a
// widget's style makes of a text (cut with "…" or not) is read from it.
class TextRecorder : public QPaintDevice {
public:
    // Every measure comes from the widget it stands for, so a style lays its texts out and elides
    // them exactly as it would on that widget.
    explicit TextRecorder(const QWidget *like) : m_like(like) {}
    QPaintEngine *paintEngine() const override { return &m_engine; }
    QStringList texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_like->width();
        case PdmHeight: return m_like->height();
        case PdmWidthMM: return m_like->widthMM();
        case PdmHeightMM: return m_like->heightMM();
        case PdmNumColors: return m_like->colorCount();
        case PdmDepth: return m_like->depth();
        case PdmDpiX: return m_like->logicalDpiX();
        case PdmDpiY: return m_like->logicalDpiY();
        case PdmPhysicalDpiX: return m_like->physicalDpiX();
        case PdmPhysicalDpiY: return m_like->physicalDpiY();
        // Any other metric answers 1.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 1;
        }
    }

private:
    // begin and end succeed so QPainter accepts the device. Each text item the style draws, after
    // any elision, is appended in drawing order.
    struct Engine : QPaintEngine {
        QStringList texts;
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
        Type type() const override { return User; }
    };
    const QWidget *m_like;
    // Mutable because the const paintEngine() must hand out an engine that records.
    mutable Engine m_engine;
};

// The texts the widget draws itself (not its children), as its style draws them.
QString drawnText(QWidget *widget)
{
    // With empty render flags, neither the background nor the children are drawn, so only the
    // widget's own texts are recorded. They are joined without separators.
    TextRecorder recorder(widget);
    widget->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
    return recorder.texts().join(QString());
}

// Whether a text drawn in too little room was elided at its end by whoever drew it.
bool elidedAtEnd(const QString &text, const QString &drawn)
{
    // The drawn text must end in "…" and everything before it must be the text's beginning. For
    // example, "Settings" drawn as "Sett…" passes; "…ings" or "Se…gs" does not.
    return drawn.endsWith(ellipsis) && text.startsWith(drawn.chopped(1));
}

// The width a button's own text and symbol take, and the room it has for them.
std::pair<int, int> buttonNeed(const QAbstractButton *button)
{
    // For a push button, the room is the style's contents rectangle for an option set up like the
    // button (flat, menu, default), so frames and default rings are taken off. The need is the
    // text width plus the icon and 4 px, plus a menu indicator.
    const QString text = withoutMnemonic(button->text());
    const QFontMetrics metrics = button->fontMetrics();
    const int textWidth = widestLine(metrics, text);
    if (auto *push = qobject_cast<const QPushButton *>(button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (push->menu())
            option.features |= QStyleOptionButton::HasMenu;
        if (push->isDefault() || push->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        QRect room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        int need = textWidth;
        if (!push->icon().isNull())
            need += push->iconSize().width() + 4;
        if (push->menu())
            need += push->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, push);
        return {need, room.width()};
    }
    // Others ask for the width their text and symbol need.
    return {button->sizeHint().width(), button->width()};
}

// Icon-only tool buttons show no text. Button classes other than the four standard ones are
// skipped, because their own painting says nothing the style could measure.
QString buttonCut(const QAbstractButton *button)
{
    const QString text = withoutMnemonic(button->text());
    if (text.trimmed().isEmpty())
        return {};
    if (auto *tool = qobject_cast<const QToolButton *>(button); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly
                                                                   && !tool->icon().isNull())
        return {};
    // Buttons of the window's own drawing (rows, chips) say nothing of their text's room.
    if (!qobject_cast<const QPushButton *>(button) && !qobject_cast<const QToolButton *>(button)
        && !qobject_cast<const QCheckBox *>(button) && !qobject_cast<const QRadioButton *>(button))
        return {};
    if (text.trimmed().startsWith(ellipsis))
        return reason(button, QStringLiteral("button"), text, QStringLiteral("begins with „…“"));
    // The text is rendered to learn what is actually drawn. When the button is too narrow, it must
    // show an end elision. When there is room, a drawn "…" that the text itself does not end with
    // is a needless cut.
    const auto [need, room] = buttonNeed(button);
    const QString drawn = drawnText(const_cast<QAbstractButton *>(button));
    if (need > room + slack) {
        // Too narrow: what the button draws must end in "…" and show its text's beginning.
        if (!elidedAtEnd(text, drawn))
            return reason(button, QStringLiteral("button"), text,
                          QStringLiteral("needs %1 px, has %2 px, shows „%3“").arg(need).arg(room).arg(shown(drawn)));
    } else if (!text.endsWith(ellipsis) && elidedAtEnd(text, drawn)) {
        // Room enough, yet drawn cut.
        return reason(button, QStringLiteral("button"), text,
                      QStringLiteral("ends in „…“ with room for all (needs %1 px, has %2 px)").arg(need).arg(room));
    }
    // Where its text lies: centred in a push or tool button, beside the box of a check box.
    const QFontMetrics metrics = button->fontMetrics();
    // A push or tool button centres its text, and a check box or radio button starts it after its
    // indicator and spacing. For example, a button 100 px wide with 60 px of text starts at 20.
    const int textWidth = std::min(widestLine(metrics, text), button->width());
    const int left = qobject_cast<const QPushButton *>(button) || qobject_cast<const QToolButton *>(button)
                         ? (button->width() - textWidth) / 2
                         : button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
                               + button->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
    const QRect at(left, (button->height() - metrics.height()) / 2, textWidth, metrics.height());
    if (const QString clipped = cutByParents(button, at, metrics.lineSpacing()); !clipped.isEmpty())
        return reason(button, QStringLiteral("button"), text, clipped);
    return {};
}

QString fieldCut(const QLineEdit *edit)
{
    // Password and other masked fields are skipped, as are fields being edited, because the cursor
    // then scrolls the text on purpose.
    const QString text = edit->text();
    // While typed in, the text follows the cursor.
    if (text.isEmpty() || (edit->hasFocus() && edit->isModified()) || edit->echoMode() != QLineEdit::Normal)
        return {};
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    // The option mirrors the field's frame, so the style's contents rectangle, less the field's
    // text margins, is where its text may lie. A text that fits with 4 px to spare cannot be
    // scrolled.
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).marginsRemoved(edit->textMargins());
    const QFontMetrics metrics = edit->fontMetrics();
    if (metrics.horizontalAdvance(text) <= room.width() - 4)
        return {};
    // Where the text begins: the cursor's place less the text before it.
    const QRect cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // Subtracting the width of the text before the cursor from the cursor's x gives where the
    // first character is drawn. For example, a cursor at 30 after 50 px of text means a start at
    // −20; with the room starting at 2, that is 22 px before, beyond the 8 px allowed.
    const int start = cursor.left() - metrics.horizontalAdvance(text.left(edit->cursorPosition()));
    // (The cursor's rectangle reaches a few pixels before the cursor.)
    constexpr int cursorReach = 8;
    if (start < room.left() - cursorReach)
        return reason(edit, QStringLiteral("field"), text,
                      QStringLiteral("shows its text from %1 px before its start").arg(room.left() - start));
    return {};
}

QString choiceCut(const QComboBox *box)
{
    // An editable box is skipped: its edit field is a child line edit that cutTexts reaches and
    // reads as a field.
    const QString text = box->currentText();
    if (text.isEmpty() || box->isEditable())
        return {};
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.currentText = text;
    option.currentIcon = box->itemIcon(box->currentIndex());
    option.iconSize = box->iconSize();
    option.editable = false;
    // The room is the style's edit-field rectangle for an option like the box, and the need is the
    // text plus the icon and 4 px. Only an overflow leads to rendering the box to see whether its
    // style elided at the end.
    const QRect room = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    int need = box->fontMetrics().horizontalAdvance(text);
    if (!option.currentIcon.isNull())
        need += option.iconSize.width() + 4;
    if (need <= room.width() + slack)
        return {};
    // Too narrow: what its style draws must end in "…" and show the choice's beginning.
    const QString drawn = drawnText(const_cast<QComboBox *>(box));
    if (elidedAtEnd(text, drawn))
        return {};
    return reason(box, QStringLiteral("choice"), text,
                  QStringLiteral("needs %1 px, has %2 px, shows „%3“").arg(need).arg(room.width()).arg(shown(drawn)));
}

// The delegate's own reading of a cell: its text, font, symbol and elision.
class CellReader : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::initStyleOption;
};

// How a text of `need` px in `room` px shows when the view elides it with `mode`.
QString elided(const QString &text, int need, int room, Qt::TextElideMode mode)
{
    // The order matters. A fitting text is fine, an unmarked cut is always reported, and an
    // elision at the left or in the middle loses the beginning. An end elision is accepted unless
    // the text is short. For example, a need of 120 px in 100 px with ElideRight and a long text
    // gives nothing.
    if (need <= room + slack)
        return {};
    if (mode == Qt::ElideNone)
        return QStringLiteral("cut without „…“ (needs %1 px, has %2 px)").arg(need).arg(room);
    if (mode != Qt::ElideRight)
        return QStringLiteral("elided where it does not show its beginning (needs %1 px, has %2 px)").arg(need).arg(room);
    if (tooShortToCut(text))
        return QStringLiteral("a short text cut (needs %1 px, has %2 px)").arg(need).arg(room);
    return {};
}

QStringList viewCuts(const QAbstractItemView *view)
{
    QStringList cuts;
    const QAbstractItemModel *model = view->model();
    if (!model)
        return cuts;
    QStyle *style = view->style();
    // One focus-frame margin plus a pixel is taken off each side of the cell's text rectangle
    // before the text is compared with it.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const auto *table = qobject_cast<const QTableView *>(view);
    const auto *tree = qobject_cast<const QTreeView *>(view);
    // Only tables and trees wrap. A visible horizontal scroll bar means columns past the edge can
    // still be reached.
    const bool wraps = table ? table->wordWrap() : tree ? tree->wordWrap() : false;
    const bool sideways = view->horizontalScrollBar() && view->horizontalScrollBar()->isVisible();
    CellReader reader;
    // Rows beyond mostRows are not read. For each column, the first cut cell is reported and the
    // rest of that column is skipped.
    const int rows = std::min(model->rowCount(), mostRows);
    QList<int> columnsCut;
    for (int column = 0; column < model->columnCount(); ++column) {
        if ((table && table->isColumnHidden(column)) || (tree && tree->isColumnHidden(column)))
            continue;
        for (int row = 0; row < rows; ++row) {
            if (table && table->isRowHidden(row))
                continue;
            const QModelIndex index = model->index(row, column);
            const QRect rect = view->visualRect(index);
            // Cells without a laid-out rectangle are skipped, and so are cells holding an index
            // widget, which cutTexts reads as a widget of its own.
            if (rect.width() <= 0 || rect.height() <= 0 || view->indexWidget(index))
                continue;
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.widget = view;
            option.rect = rect;
            option.font = view->font();
            option.fontMetrics = view->fontMetrics();
            option.textElideMode = view->textElideMode();
            option.decorationSize = view->iconSize().isValid() ? view->iconSize()
                                                                : QSize(style->pixelMetric(QStyle::PM_SmallIconSize),
                                                                        style->pixelMetric(QStyle::PM_SmallIconSize));
            if (wraps)
                option.features |= QStyleOptionViewItem::WrapText;
            // The option is first filled like the view's own, then a plain styled delegate adds
            // the model's text, font, icon and alignment. The delegate the view holds is not
            // asked.
            reader.initStyleOption(&option, index);
            const QString text = option.text;
            if (text.trimmed().isEmpty())
                continue;
            const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view)
                                   .adjusted(margin, 0, -margin, 0);
            const QFontMetrics metrics(option.font, view->viewport());
            QString how;
            // Wrapped cells are measured wrapping anywhere at the room's width. Only short texts
            // that need more than a third of a line extra are reported, since long ones may be cut
            // by design.
            if (wraps) {
                const QRect needed = metrics.boundingRect(QRect(0, 0, std::max(1, room.width()), INT_MAX / 4),
                                                          Qt::TextWrapAnywhere, text);
                if (needed.height() > room.height() + metrics.lineSpacing() / 3 && tooShortToCut(text))
                    how = QStringLiteral("a short text cut (needs %1 px of height, has %2 px)").arg(needed.height()).arg(room.height());
            } else {
                how = elided(text, widestLine(metrics, text), room.width(), option.textElideMode);
            }
            // A column beyond the view's edge with no way to scroll to it is cut off.
            if (how.isEmpty() && !sideways && room.left() + std::min(widestLine(metrics, text), room.width())
                                                  > view->viewport()->width() + slack)
                how = QStringLiteral("runs past the edge of the view (%1 px wide)").arg(view->viewport()->width());
            if (!how.isEmpty()) {
                cuts << QStringLiteral("cell (%1, %2) of %3 „%4“: %5").arg(row).arg(column).arg(nameOf(view), shown(text), how);
                columnsCut << column;
                break;  // one cell tells of its column
            }
        }
    }
    // The headers' texts: QHeaderView elides at the end.
    for (const QHeaderView *header : {table ? table->horizontalHeader() : tree ? tree->header() : nullptr}) {
        if (!header || !header->isVisible())
            continue;
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section) || header->sectionSize(section) <= 0)
                continue;
            const QString text = model->headerData(section, header->orientation(), Qt::DisplayRole).toString();
            if (text.trimmed().isEmpty())
                continue;
            const int headerMargin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            // A section's room is its size less the header margin on both sides, and its text's
            // full advance is compared with it.
            const int room = header->sectionSize(section) - 2 * headerMargin;
            const QString how = elided(text, header->fontMetrics().horizontalAdvance(text), room, header->textElideMode());
            if (!how.isEmpty())
                cuts << QStringLiteral("header %1 of %2 „%3“: %4").arg(section).arg(nameOf(view), shown(text), how);
        }
    }
    return cuts;
}

// Windows a person reads: not menus, not tooltips, not a choice box's list.
bool readWindow(const QWidget *top)
{
    // Only visible windows count. Menus, tooltip labels and the popup list of a combo box are
    // excluded by class and by window type.
    return top->isVisible() && !qobject_cast<const QMenu *>(top) && !top->inherits("QTipLabel")
           && !top->inherits("QComboBoxPrivateContainer") && top->windowType() != Qt::ToolTip;
}

// Where a widget lies within what its window shows, scrolled views cutting off all they hide.
QRect inViewPart(const QWidget *w)
{
    // Unlike shownPart, every parent cuts, scrolling viewports included, so this is what shows
    // without scrolling.
    QRect part = w->rect();
    QPoint offset;
    const QWidget *child = w;
    for (const QWidget *parent = w->parentWidget(); parent && !child->isWindow();
         child = parent, parent = parent->parentWidget()) {
        offset += child->pos();
        part &= parent->rect().translated(-offset);
        if (part.isEmpty())
            break;
    }
    return part;
}

// The step passes as soon as one visible label beginning with the text lies wholly in view.
// Otherwise, every such label's visible share is reported, or the absence of any such label.
QString inView(const QString &start)
{
    QStringList seen;
    for (QLabel *label : UiScript::visibleLabels()) {
        if (!label->text().startsWith(start))
            continue;
        const QRect part = inViewPart(label);
        if (part == label->rect())
            return {};
        seen << QStringLiteral("„%1“ shows %2 × %3 px of %4 × %5 px without scrolling")
                    .arg(shown(label->text()))
                    .arg(part.width())
                    .arg(part.height())
                    .arg(label->width())
                    .arg(label->height());
    }
    return seen.isEmpty() ? QStringLiteral("no visible label begins with ") + start : seen.join(QStringLiteral("; "));
}

QString fills(const QString &start)
{
    // Zero-width spaces offer break points but are never read, so they are removed before
    // comparing with the text and in reasons.
    const QChar mark(0x200B);  // a place to wrap, not read
    QStringList seen;
    bool found = false;
    for (QLabel *label : UiScript::visibleLabels()) {
        const QString raw = label->text();
        if (!label->wordWrap() || !QString(raw).remove(mark).startsWith(start))
            continue;
        found = true;
        // The label's text is laid out word-wrapped at its contents width less both margins, with
        // the label as device, as it would be drawn.
        const int room = label->contentsRect().width() - 2 * label->margin();
        QString laid = raw;
        laid.replace(u'\n', QChar::LineSeparator);
        // Laid out as the label draws it, for its screen.
        QTextLayout layout(laid, label->font(), label);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(room);
        layout.endLayout();
        const QFontMetricsF metrics(label->font(), label);
        const auto blank = [](QChar c) { return c.isSpace() || c == QChar::LineSeparator; };
        // Reasons stop at mostReasons in total across all matching labels. A line wider than the
        // room is reported and its break is not examined further.
        for (int i = 0; i < layout.lineCount() && seen.size() < mostReasons; ++i) {
            const QTextLine line = layout.lineAt(i);
            const qreal used = line.naturalTextWidth();
            if (used > room + slack) {
                seen << QStringLiteral("line %1 of „%2“ needs %3 px, the label has %4 px")
                            .arg(i + 1)
                            .arg(shown(QString(raw).remove(mark)))
                            .arg(std::ceil(used))
                            .arg(room);
                continue;
            }
            const qsizetype end = line.textStart() + line.textLength();
            // A break at the end of the text, or next to a blank, is a normal word break. The
            // first test comes first so that at(end) stays within the text.
            if (end >= laid.size() || blank(laid.at(end - 1)) || blank(laid.at(end)))
                continue;
            // Broken inside a run without blanks: its next character did not fit.
            qsizetype next = end;
            // Break marks after the line are skipped to find the character that went to the next
            // line.
            while (next < laid.size() && laid.at(next) == mark)
                ++next;
            if (next >= laid.size() || blank(laid.at(next)))
                continue;
            // A character outside the basic plane is measured with both halves of its surrogate
            // pair.
            const qsizetype size = laid.at(next).isHighSurrogate() ? 2 : 1;
            const qreal letter = metrics.horizontalAdvance(laid.mid(next, size));
            // If that character would still have fitted, the word was broken needlessly. For
            // example, with a room of 200, 150 px used and a letter of 9 px, 159 ≤ 198, so it is
            // reported.
            if (used + letter <= room - slack)
                seen << QStringLiteral("line %1 of „%2“ breaks a word at %3 px of %4 px, its next letter needs %5 px")
                            .arg(i + 1)
                            .arg(shown(QString(raw).remove(mark)))
                            .arg(std::ceil(used))
                            .arg(room)
                            .arg(std::ceil(letter));
        }
    }
    if (!found)
        return QStringLiteral("no visible wrapping label begins with ") + start;
    return seen.join(QStringLiteral("; "));
}

} // namespace

// The root and all its descendants are read. Hidden widgets are skipped, and so are other windows,
// which are roots of their own. Each widget is read by the first matching class in the order
// label, button, line edit, combo box, item view; headers are read with their view.
QStringList cutTexts(QWidget *root)
{
    QStringList cuts;
    QList<QWidget *> all{root};
    all += root->findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (!w->isVisible() || (w != root && w->isWindow()))
            continue;
        QString why;
        if (auto *label = qobject_cast<QLabel *>(w))
            why = labelCut(label);
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            why = buttonCut(button);
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            why = fieldCut(edit);
        else if (auto *box = qobject_cast<QComboBox *>(w))
            why = choiceCut(box);
        else if (auto *view = qobject_cast<QAbstractItemView *>(w); view && !qobject_cast<QHeaderView *>(w))
            cuts << viewCuts(view);
        if (!why.isEmpty())
            cuts << why;
    }
    return cuts;
}

// Other verbs answer nullopt so that other step sets can take them, and an empty string means the
// step holds.
std::optional<QString> check(const QString &verb, const QString &rest)
{
    if (verb == u"inview")
        return inView(rest.trimmed());
    if (verb == u"fills")
        return fills(rest.trimmed());
    if (verb != u"readable")
        return std::nullopt;
    QList<QWidget *> roots;
    // Without an argument, every readable top-level window is read. With one, the widgets of that
    // name are read, and a name matching nothing fails the step.
    if (rest.trimmed().isEmpty()) {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (readWindow(top))
                roots << top;
    } else {
        roots = UiScript::named(rest.trimmed());
        if (roots.isEmpty())
            return QStringLiteral("nothing visible is named ") + rest.trimmed();
    }
    QStringList cuts;
    for (QWidget *root : roots)
        cuts << cutTexts(root);
    // Duplicates are removed, as when a named widget lies inside another named one, and the total
    // is counted after removal.
    cuts.removeDuplicates();
    if (cuts.isEmpty())
        return QString();
    const qsizetype all = cuts.size();
    // Only the first mostReasons reasons are kept. For example, 9 cuts give "9 texts cut: "
    // followed by six reasons and "and 3 more".
    if (all > mostReasons)
        cuts = cuts.mid(0, mostReasons) << QStringLiteral("and %1 more").arg(all - mostReasons);
    return QStringLiteral("%1 texts cut: ").arg(all) + cuts.join(QStringLiteral(" | "));
}

} // namespace UiScriptReading
