/*
 * Builds one sortable column header as a row of a title label and, only for the current sort
 * column, a chevron symbol; the stretch goes before them for a right-aligned column and after them
 * otherwise. Both children let mouse events through, so a click anywhere lands on the cell itself,
 * and the hover helper gives the pointing cursor without a background.
 */
#include "ui/widgets/HeaderCell.h"

#include "ui/widgets/HoverHighlight.h"
#include "ui/widgets/SymbolView.h"
#include "ui/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>

HeaderCell::HeaderCell(const QString &title, const QString &help, bool current, bool ascending, bool alignRight,
                       QWidget *parent)
    : ClickableLine(parent), m_ascending(ascending)
{
    // Reached with Tab, but a mouse click does not take focus.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(help);
    setAccessibleName(title);
    setAccessibleDescription(help);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    if (alignRight)
        row->addStretch(1);
    m_title = ViewStyle::label(title, ViewStyle::caption(true), current ? ViewStyle::Tint::primary : ViewStyle::Tint::secondary,
                               this);
    // Hover and clicks over the title reach the cell, not the label.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_title);
    if (current) {
        m_chevron = new SymbolView(ascending ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"), 8,
                                   ViewStyle::Tint::primary, this);
        m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_chevron);
    }
    if (!alignRight)
        row->addStretch(1);
    // false: pointing cursor only, never the hover background.
    HoverHighlight::attach(this, false);
}

QString HeaderCell::shownText() const
{
    if (!m_chevron)
        return m_title->text();
    // The chevron's direction as a character, so the shown state can be read as text.
    return m_title->text() + (m_ascending ? QStringLiteral(" ↑") : QStringLiteral(" ↓"));
}
