#include "ui/widgets/ButtonGaps.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionToolButton>
#include <QPushButton>
#include <QToolButton>

namespace {

// A tool button whose menu opens on a click, with a text to show: the platform
// style draws its arrow in the corner over the text.
// Read from the button itself: the arrow is drawn apart from the label, whose
// option no longer carries the menu.
// A button whose own style sheet sets its menu indicator (to hide it) draws
// the arrow as the sheet says: no room is kept for it.
bool arrowOnText(const QStyleOptionToolButton *tool, const QWidget *widget)
{
    auto *button = qobject_cast<const QToolButton *>(widget);
    return tool && button && button->menu() && button->popupMode() == QToolButton::InstantPopup && !tool->text.isEmpty()
        && tool->toolButtonStyle != Qt::ToolButtonIconOnly && !button->styleSheet().contains(u"menu-indicator");
}

// A tool button's text within its label's room (a few pixels in from its
// edges), ended with "…" where it does not fit.
QString elidedLabel(const QStyleOptionToolButton &tool)
{
    constexpr int inset = 3;
    return tool.fontMetrics.elidedText(tool.text, Qt::ElideRight, std::max(0, tool.rect.width() - 2 * inset),
                                       Qt::TextShowMnemonic);
}

bool textBesideIcon(const QStyleOptionToolButton *tool)
{
    return tool && !tool->icon.isNull() && !tool->text.isEmpty()
        && tool->toolButtonStyle == Qt::ToolButtonTextBesideIcon;
}

} // namespace

QString ButtonGaps::sheetPadding()
{
    return QStringLiteral("padding: %1px %2px;").arg(ringRoom - 1).arg(ringRoom);
}

bool ButtonGaps::ringShows(const QWidget *widget)
{
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

QAbstractButton *ButtonGaps::ringedButton(const QWidget *root)
{
    auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    if (!button || !root || !root->isAncestorOf(button) || !button->isEnabled() || !button->isVisible()
        || button->isCheckable() || !ringShows(button))
        return nullptr;
    return button;
}

QSize ButtonGaps::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                   const QWidget *widget) const
{
    QSize grown = QProxyStyle::sizeFromContents(type, option, size, widget);
    const int extraGap = iconGap - 4;  // the platform style's own gap is 4
    if (type == CT_PushButton)
        if (auto *button = qstyleoption_cast<const QStyleOptionButton *>(option); button && !button->text.isEmpty()) {
            if (!button->icon.isNull())
                grown.rwidth() += extraGap;
            // A button that Return presses (a primary one, or any in a dialog)
            // keeps room between its text and the focus ring along its edge.
            if (button->features & (QStyleOptionButton::DefaultButton | QStyleOptionButton::AutoDefaultButton))
                grown.setWidth(std::max(grown.width(), size.width() + (button->icon.isNull() ? 0 : extraGap) + 2 * textRoom));
        }
    if (type == CT_ToolButton) {
        auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option);
        if (textBesideIcon(tool))
            grown.rwidth() += extraGap;
        if (arrowOnText(tool, widget))
            grown.rwidth() += pixelMetric(PM_MenuButtonIndicator, option, widget);
    }
    return grown;
}

void ButtonGaps::drawBeside(const QStyleOption *option, const QIcon &icon, QSize iconSize, const QString &text,
                            QRect rect, bool centred, QPainter *painter) const
{
    const bool enabled = option->state & State_Enabled;
    const QFontMetrics metrics = option->fontMetrics;
    const int textWidth = metrics.horizontalAdvance(QString(text).remove(u'&'));
    const int width = iconSize.width() + iconGap + textWidth;
    int left = rect.left();
    if (centred)
        left = rect.left() + std::max(0, (rect.width() - width) / 2);
    const QIcon::Mode mode = !enabled ? QIcon::Disabled : (option->state & State_MouseOver) ? QIcon::Active : QIcon::Normal;
    const QRect iconRect(left, rect.top() + (rect.height() - iconSize.height()) / 2, iconSize.width(), iconSize.height());
    icon.paint(painter, iconRect, Qt::AlignCenter, mode, (option->state & State_On) ? QIcon::On : QIcon::Off);
    const QRect textRect(iconRect.right() + 1 + iconGap, rect.top(), std::max(0, rect.right() - iconRect.right() - iconGap),
                         rect.height());
    drawItemText(painter, textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, option->palette, enabled,
                 text, QPalette::ButtonText);
}

void ButtonGaps::drawFocusRing(const QStyleOption *option, QPainter *painter) const
{
    // The ring in a deep shade of the selection colour along the edge (the
    // platform's own outline of a default button is the plain shade), with a
    // line of the window's ground inside it: it stands out on a grey button
    // and on a blue one.
    const QRectF outer = QRectF(option->rect).adjusted(1, 1, -1, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(option->palette.color(QPalette::Highlight).darker(130), focusRingWidth));
    painter->drawRoundedRect(outer, 4, 4);
    painter->setPen(QPen(option->palette.color(QPalette::Base), 1));
    const double inset = focusRingWidth / 2.0 + 0.5;
    painter->drawRoundedRect(outer.adjusted(inset, inset, -inset, -inset), 3, 3);
    painter->restore();
}

void ButtonGaps::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    // A push button that a style sheet draws (the order pages' primary button)
    // asks for its focus frame here: it gets the same ring, round the whole button.
    if (element == PE_FrameFocusRect && qobject_cast<const QPushButton *>(widget)) {
        if (option->state & State_KeyboardFocusChange) {
            QStyleOption ring = *option;
            ring.rect = widget->rect();
            drawFocusRing(&ring, painter);
        }
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ButtonGaps::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    // A push button that has the keyboard's focus shows it, the window's
    // primary (default) button included, whose own frame looks the same with
    // and without the focus in the platform style.
    if (element == CE_PushButton && (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        drawFocusRing(option, painter);
        return;
    }
    if (element == CE_PushButtonLabel)
        if (auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
            button && !button->icon.isNull() && !button->text.isEmpty()
            && !(button->features & QStyleOptionButton::HasMenu)) {
            QRect rect = button->rect;
            if (button->state & (State_On | State_Sunken))
                rect.translate(pixelMetric(PM_ButtonShiftHorizontal, option, widget),
                               pixelMetric(PM_ButtonShiftVertical, option, widget));
            drawBeside(option, button->icon, button->iconSize, button->text, rect, true, painter);
            return;
        }
    if (element == CE_ToolButtonLabel)
        if (auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option); textBesideIcon(tool) || arrowOnText(tool, widget)) {
            QStyleOptionToolButton shown = *tool;
            if (arrowOnText(tool, widget))  // the text keeps clear of the arrow in the right edge
                shown.rect.setRight(shown.rect.right() - pixelMetric(PM_MenuButtonIndicator, option, widget));
            if (!textBesideIcon(tool)) {
                shown.text = elidedLabel(shown);
                QProxyStyle::drawControl(element, &shown, painter, widget);
                return;
            }
            const QRect rect = shown.rect.adjusted(3, 0, -3, 0);
            drawBeside(option, tool->icon, tool->iconSize, tool->text, rect, false, painter);
            return;
        }
    // A tool button of text alone narrower than its text ends it in "…".
    if (element == CE_ToolButtonLabel)
        if (auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option);
            tool && !tool->text.isEmpty() && (tool->icon.isNull() || tool->toolButtonStyle == Qt::ToolButtonTextOnly)) {
            QStyleOptionToolButton shown = *tool;
            shown.text = elidedLabel(shown);
            QProxyStyle::drawControl(element, &shown, painter, widget);
            return;
        }
    if (element == CE_ComboBoxLabel)
        if (auto *box = qstyleoption_cast<const QStyleOptionComboBox *>(option); box && !box->editable) {
            // The label is drawn within the edit field less a pixel each side, beside its symbol.
            int room = subControlRect(CC_ComboBox, box, SC_ComboBoxEditField, widget).width() - 2;
            if (!box->currentIcon.isNull())
                room -= box->iconSize.width() + 4;
            QStyleOptionComboBox shown = *box;
            shown.currentText = box->fontMetrics.elidedText(box->currentText, Qt::ElideRight, std::max(room, 0));
            QProxyStyle::drawControl(element, &shown, painter, widget);
            return;
        }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ButtonGaps::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                    const QWidget *widget) const
{
    // The arrow of a menu that opens on a click sits at the right edge, centred
    // in height, not in the corner under the text.
    if (control == CC_ToolButton)
        if (auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option); arrowOnText(tool, widget)) {
            QStyleOptionToolButton plain = *tool;
            plain.features &= ~QStyleOptionToolButton::HasMenu;
            QProxyStyle::drawComplexControl(control, &plain, painter, widget);
            const int indicator = pixelMetric(PM_MenuButtonIndicator, option, widget);
            QStyleOption arrow = *option;
            arrow.rect = QRect(tool->rect.right() - indicator, tool->rect.top(), indicator - 2, tool->rect.height());
            arrow.rect = QRect(arrow.rect.center().x() - 3, arrow.rect.center().y() - 2, 7, 5);
            drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
            return;
        }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}
