/*
 * A header button with an arrow and a changed dot sits above an optional content widget. A click
 * flips the remembered expanded state. Every change to that state or to the changed flag goes
 * through refresh, which sets the arrow, the dot and the content's visibility from isOpen.
 */
#include "ui/widgets/RecipeDisclosure.h"

#include "ui/widgets/RecipeRules.h"
#include "ui/widgets/ChangedDot.h"
#include "ui/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

RecipeDisclosure::RecipeDisclosure(const QString &title, bool changed, QWidget *content, QWidget *parent)
    : QWidget(parent), m_changed(changed), m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->setSpacing(5);
    m_label = new QToolButton(this);
    m_label->setText(title);
    m_label->setAccessibleName(title);
    m_label->setAutoRaise(true);
    m_label->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_label->setFont(ViewStyle::caption());
    connect(m_label, &QToolButton::clicked, this, &RecipeDisclosure::toggle);
    head->addWidget(m_label);
    m_dot = new ChangedDot(this);
    head->addWidget(m_dot);
    head->addStretch(1);
    layout->addLayout(head);
    // Null content is allowed: only the header shows, and refresh skips the content.
    if (m_content) {
        m_content->setParent(this);
        layout->addWidget(m_content);
    }
    refresh();
}

// The open state is not stored in the widget; RecipeRules works it out from both flags on each
// call.
bool RecipeDisclosure::isOpen() const { return RecipeRules::disclosureOpen(m_expanded, m_changed); }

void RecipeDisclosure::toggle()
{
    m_expanded = !m_expanded;
    refresh();
}

void RecipeDisclosure::setChanged(bool changed)
{
    m_changed = changed;
    refresh();
}

void RecipeDisclosure::refresh()
{
    m_label->setArrowType(isOpen() ? Qt::DownArrow : Qt::RightArrow);
    m_dot->setVisible(m_changed);
    if (m_content)
        m_content->setVisible(isOpen());
}
