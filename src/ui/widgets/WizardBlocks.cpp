/*
 * Builds the setup wizard's look from plain widgets: StepHeader and Row are layouts of labels,
 * while Box, Divider and Pill paint themselves on each update, taking their colours from the
 * palette through ViewStyle at paint time. A Box is filled with Rows through add; each Row not
 * marked last brings its own indented Divider, so the card's rows are separated without the Box
 * knowing of them. Pill keeps its colour in a member and also writes it into its palette, so the
 * label's text and the drawn outline share one colour.
 */
#include "ui/widgets/WizardBlocks.h"

#include "ui/widgets/SymbolView.h"
#include "ui/widgets/ViewStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Wizard {

StepHeader::StepHeader(const QString &title, const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Both labels come from ViewStyle::label, so their tints follow palette changes.
    m_title = ViewStyle::label(title, ViewStyle::system(22, QFont::Bold), ViewStyle::Tint::primary, this);
    m_text = ViewStyle::label(text, QApplication::font(), ViewStyle::Tint::secondary, this);
    m_title->setWordWrap(true);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Its height follows the width it gets: a wrapped label's own size hint
    // guesses a narrow width and would leave a gap under short texts.
    QSizePolicy wraps(QSizePolicy::Preferred, QSizePolicy::Preferred);
    wraps.setHeightForWidth(true);
    m_text->setSizePolicy(wraps);
    layout->addWidget(m_title);
    layout->addWidget(m_text);
    // Expanding across and Minimum down: the header takes the full width and never gets shorter
    // than its texts.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// The layout is made with the box as its parent, so it is installed on the box as soon as the box
// exists.
Box::Box(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void Box::add(QWidget *content) { m_layout->addWidget(content); }

void Box::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-wide antialiased outline falls on whole pixels instead of
    // blurring across two.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, 10, 10);
    // Only the rounded path is filled, so the corners outside it stay unpainted.
    painter.fillPath(path, palette().color(QPalette::Window));
    // The outline colour is read at each paint, so a light or dark switch shows at the next
    // repaint.
    painter.setPen(QPen(ViewStyle::withAlpha(ViewStyle::color(this, ViewStyle::Tint::secondary), 0.25), 1));
    painter.drawPath(path);
}

Divider::Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The whole 1-pixel-high widget is filled with the secondary colour at 30 %.
    painter.fillRect(rect(), ViewStyle::withAlpha(ViewStyle::color(this, ViewStyle::Tint::secondary), 0.3));
}

Row::Row(std::optional<QString> symbol, const QString &title, const QString &subtitle, QWidget *trailing, bool last,
         QWidget *parent)
    : QWidget(parent), m_trailing(trailing)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *line = new QHBoxLayout;
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(12);
    if (symbol) {
        // A 20-point symbol in a column fixed at 24 wide; rows without a symbol get no column at
        // all.
        m_symbol = new SymbolView(*symbol, 20, ViewStyle::Tint::secondary, this);
        m_symbol->setFixedWidth(24);
        line->addWidget(m_symbol, 0, Qt::AlignVCenter);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The application font at DemiBold weight, built in place by a lambda that runs at once.
    m_title = ViewStyle::label(title, [] {
        QFont font = QApplication::font();
        font.setWeight(QFont::DemiBold);
        return font;
    }(), ViewStyle::Tint::primary, this);
    m_subtitle = ViewStyle::label(subtitle, ViewStyle::caption(), ViewStyle::Tint::secondary, this);
    m_title->setWordWrap(true);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // Stretch 1 lets the texts take the spare width, which pushes the trailing view to the right
    // edge.
    line->addLayout(texts, 1);
    line->addSpacing(8);
    if (trailing) {
        // The trailing view is reparented to the row, so the row owns it from here on; the pointer
        // is kept for trailing().
        trailing->setParent(this);
        line->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    outer->addLayout(line);
    // Only rows not marked last get a divider, and last() reads that back from m_divider being
    // null.
    if (!last) {
        auto *indent = new QHBoxLayout;
        indent->setContentsMargins(14, 0, 14, 0);
        m_divider = new Divider(this);
        indent->addWidget(m_divider);
        outer->addLayout(indent);
    }
}

Pill::Pill(const QString &text, const QColor &color, QWidget *parent) : QLabel(text, parent), m_color(color)
{
    setFont(ViewStyle::caption(true));
    setContentsMargins(8, 1, 8, 1);
    setAlignment(Qt::AlignCenter);
    // setColor also stores the colour as the palette's WindowText, so the label's own painting
    // draws the text in it.
    setColor(color);
}

void Pill::setColor(const QColor &color)
{
    m_color = color;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
    update();
}

void Pill::paintEvent(QPaintEvent *event)
{
    // The label paints its text first, then the outline is drawn over it; a radius of half the
    // height gives the capsule round ends.
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_color, 1));
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Inset by half a pixel, as in Box, so the 1-wide stroke stays sharp.
    painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
}

Done::Done(const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // A 14-point green check mark beside a green callout label that takes all the remaining width.
    layout->addWidget(new SymbolView(QStringLiteral("check-circle-fill"), 14, ViewStyle::Tint::green, this));
    m_text = ViewStyle::label(text, ViewStyle::callout(), ViewStyle::Tint::green, this);
    m_text->setWordWrap(true);
    layout->addWidget(m_text, 1);
}

} // namespace Wizard
