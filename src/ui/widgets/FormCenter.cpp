/*
 * Stacks the empty stage, the problem line and a left-aligned discard button in caption font in a
 * column spaced by 12. A final stretch keeps the three at the top. The button's accessible name is
 * taken from its text.
 */
#include "ui/widgets/FormCenter.h"

#include "ui/widgets/EmptyStage.h"
#include "ui/widgets/ProblemLine.h"
#include "ui/widgets/ViewStyle.h"

#include <QPushButton>
#include <QVBoxLayout>

FormCenter::FormCenter(const QString &symbol, const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_stage = new EmptyStage(symbol, text, this);
    column->addWidget(m_stage);
    m_problem = new ProblemLine(this);
    column->addWidget(m_problem);
    m_discard = new QPushButton(QStringLiteral("Verwerfen"), this);
    m_discard->setAccessibleName(m_discard->text());
    m_discard->setFont(ViewStyle::caption());
    column->addWidget(m_discard, 0, Qt::AlignLeft);
    column->addStretch(1);
}
