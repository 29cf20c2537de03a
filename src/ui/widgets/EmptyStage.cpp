#include "ui/widgets/EmptyStage.h"

#include "ui/widgets/SymbolView.h"
#include "ui/widgets/ViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

EmptyStage::EmptyStage(const QString &symbol, const QString &text, QWidget *parent) : Stage(380, nullptr, parent)
{
    setObjectName(QStringLiteral("emptyStage"));
    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    auto *mark = new SymbolView(symbol, 40, ViewStyle::Tint::tertiary, column);
    layout->addWidget(mark, 0, Qt::AlignHCenter);
    m_hint = ViewStyle::label(text, ViewStyle::callout(), ViewStyle::Tint::secondary, column);
    m_hint->setObjectName(QStringLiteral("emptyStageHint"));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_hint, 0, Qt::AlignHCenter);
    setContent(column);
    // The hint follows the stage's width (fitHint); its last width must not
    // hold the stage, and the page column with it, wider than the window allows.
    setMinimumWidth(2 * 24 + 120);
    fitHint();
}

void EmptyStage::setText(const QString &text)
{
    m_hint->setText(text);
    fitHint();
}

void EmptyStage::resizeEvent(QResizeEvent *event)
{
    Stage::resizeEvent(event);
    fitHint();
}

void EmptyStage::fitHint()
{
    constexpr int margins = 2 * 24;
    const int room = width() > margins ? width() - margins : 420;
    const int lines = m_hint->fontMetrics().horizontalAdvance(m_hint->text()) + 2;
    const int hintWidth = std::max(1, std::min({420, lines, room}));
    m_hint->setFixedWidth(hintWidth);
    // An empty hint has no height for any width (-1): it takes none.
    m_hint->setFixedHeight(std::max(0, m_hint->heightForWidth(hintWidth)));
}
