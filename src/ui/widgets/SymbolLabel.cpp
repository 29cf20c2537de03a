/*
 * A row of two labels: an icon at the top and a plain-text label that takes the spare width. set
 * stores the symbol and colour, colours the text through its palette and renders the icon.
 * setTextFont renders the icon again because its size follows the text's font. setCapsule adds
 * padding and a painted capsule behind both in the symbol colour.
 */
#include "ui/widgets/SymbolLabel.h"

#include "ui/widgets/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

SymbolLabel::SymbolLabel(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("symbol"));
    m_icon->setAlignment(Qt::AlignTop);
    m_text = new QLabel(this);
    // Plain text shows any markup in the text exactly as written.
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
}

void SymbolLabel::set(const QString &symbol, const QString &text, const QColor &color)
{
    m_symbol = symbol;
    // m_color drives the icon and the capsule.
    m_color = color;
    m_text->setText(text);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, color);
    m_text->setPalette(palette);
    drawSymbol();
    update();
}

void SymbolLabel::setTextColor(const QColor &color)
{
    // This colour holds only until the next set() call, which recolours the text to match the
    // symbol.
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, color);
    m_text->setPalette(palette);
}

QString SymbolLabel::text() const { return m_text->text(); }

void SymbolLabel::setTextFont(const QFont &font)
{
    m_text->setFont(font);
    drawSymbol();
}

void SymbolLabel::setWordWrap(bool wrap) { m_text->setWordWrap(wrap); }

void SymbolLabel::setCapsule(bool capsule)
{
    m_capsule = capsule;
    // Padding of 8 at the sides and 3 above and below inside the capsule, none without it.
    layout()->setContentsMargins(capsule ? 8 : 0, capsule ? 3 : 0, capsule ? 8 : 0, capsule ? 3 : 0);
    update();
}

void SymbolLabel::drawSymbol()
{
    if (m_symbol.isEmpty()) {  // nothing set yet
        m_icon->clear();
        return;
    }
    // As tall as a capital letter of the text, centred on its first line.
    const QFontMetrics metrics(m_text->font());
    // Example: cap height 9 gives side 11, and a line height of 16 gives a top margin of 2; the
    // side is never below 8.
    const int side = qMax(8, metrics.capHeight() + 2);
    m_icon->setPixmap(Symbols::pixmap(m_symbol, side, m_color, devicePixelRatioF()));
    m_icon->setContentsMargins(0, (metrics.height() - side) / 2, 0, 0);
}

void SymbolLabel::paintEvent(QPaintEvent *)
{
    // Without a capsule nothing is painted here; the child labels draw themselves.
    if (!m_capsule)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    fill.setAlphaF(0.12f);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(capsule, fill);
}
