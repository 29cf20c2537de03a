/*
 * Lays out the panel as a header with a title and an optional caption, a rule, a scrolling content
 * column, another rule and a tinted footer holder. Content is inserted above a trailing stretch so
 * it stays at the top, and setFooter swaps what the holder shows.
 */
#include "ui/widgets/RecipePanel.h"

#include "ui/widgets/ViewStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The footer's ground: the primary colour at 3 %.
class FooterGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), ViewStyle::withAlpha(ViewStyle::color(this, ViewStyle::Tint::primary), 0.03));
    }
};

// A one-pixel horizontal line that separates the panel's parts.
QFrame *rule(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    return line;
}

} // namespace

RecipePanel::RecipePanel(const QString &title, const QString &caption, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("recipePanel"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(8);
    m_title = ViewStyle::label(title, ViewStyle::headline(), ViewStyle::Tint::primary, this);
    header->addWidget(m_title, 0, Qt::AlignBaseline);
    if (!caption.isEmpty()) {
        m_caption = ViewStyle::label(caption, ViewStyle::caption(), ViewStyle::Tint::secondary, this);
        header->addWidget(m_caption, 0, Qt::AlignBaseline);
    }
    header->addStretch(1);
    layout->addLayout(header);
    layout->addWidget(rule(this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the viewport's width and scrolls only vertically, so the content
    // narrows with the panel instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget(scroll);
    m_content = new QVBoxLayout(inner);
    m_content->setContentsMargins(16, 16, 16, 16);
    m_content->setSpacing(16);
    m_content->addStretch(1);
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);
    layout->addWidget(rule(this));

    m_footerHolder = new FooterGround(this);
    auto *footer = new QVBoxLayout(m_footerHolder);
    footer->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(m_footerHolder);
}

// count() − 1 is the stretch's index, so each widget goes after the earlier ones and above the
// stretch. With two widgets added, the layout holds them in order, then the stretch.
void RecipePanel::addContent(QWidget *widget) { m_content->insertWidget(m_content->count() - 1, widget); }

void RecipePanel::setFooter(QWidget *footer)
{
    // The old footer is deleted later rather than at once, so it can still finish a signal it is
    // handling.
    if (m_footer)
        m_footer->deleteLater();
    m_footer = footer;
    // A null footer leaves the holder empty, with its 16 px margins still showing.
    if (footer)
        m_footerHolder->layout()->addWidget(footer);
}
