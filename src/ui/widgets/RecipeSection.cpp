/*
 * Stacks a title label above content added in call order, with 4 px spacing and no outer margins.
 */
#include "ui/widgets/RecipeSection.h"

#include "ui/widgets/ViewStyle.h"

#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

RecipeSection::RecipeSection(const QString &title, QWidget *parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    // Upper-casing goes through the default QLocale, so locale-specific case rules apply.
    m_title = ViewStyle::label(QLocale().toUpper(title), ViewStyle::caption2(true), ViewStyle::Tint::secondary, this);
    m_title->setContentsMargins(0, 0, 0, 2);
    m_layout->addWidget(m_title);
}

void RecipeSection::addContent(QWidget *widget) { m_layout->addWidget(widget); }
