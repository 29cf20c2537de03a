/*
 * Shows a request's input as a prompt block and, when StageRules finds more to show, adds a
 * checkable disclosure button that opens and closes a hidden panel with the sent text, the
 * details, or both. The panel starts collapsed, and toggle keeps the button's check, its arrow and
 * the panel's visibility in step with the single m_expanded flag.
 */
#include "ui/widgets/InputBlock.h"

#include "ui/widgets/PromptBlock.h"
#include "ui/widgets/StageRules.h"
#include "ui/widgets/ViewStyle.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

InputBlock::InputBlock(const QString &title, const QString &input, const std::optional<QString> &sent,
                       const QString &sentTitle, const std::optional<QString> &details, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("inputBlock"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_request = new PromptBlock(title, input, 14, this);
    layout->addWidget(m_request);
    // Leaves m_disclosure null, which toggle checks for.
    if (!StageRules::inputHasMore(input, sent, details))
        return;

    m_disclosure = new QToolButton(this);
    m_disclosure->setObjectName(QStringLiteral("inputDisclosure"));
    m_disclosure->setText(sentTitle);
    m_disclosure->setAccessibleName(sentTitle);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setFont(ViewStyle::caption());
    // A click flips the check itself; toggle then sets it again from m_expanded, so the two cannot
    // drift apart.
    m_disclosure->setCheckable(true);
    connect(m_disclosure, &QToolButton::clicked, this, &InputBlock::toggle);
    layout->addWidget(m_disclosure, 0, Qt::AlignLeft);

    m_content = new QWidget(this);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 6, 0, 0);
    content->setSpacing(6);
    // A sent text equal to the input is not shown twice; the panel may then hold only the details.
    if (sent && *sent != input) {
        m_sent = new PromptBlock(sentTitle, *sent, 13, m_content);
        content->addWidget(m_sent);
    }
    if (details) {
        m_details = ViewStyle::label(*details, ViewStyle::caption(), ViewStyle::Tint::secondary, m_content);
        m_details->setWordWrap(true);
        // Selectable with the mouse, not editable.
        m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
        content->addWidget(m_details);
    }
    // Starts collapsed, matching the right-pointing arrow.
    m_content->hide();
    layout->addWidget(m_content);
}

void InputBlock::toggle()
{
    // Does nothing for a block built without the extra panel.
    if (!m_disclosure)
        return;
    m_expanded = !m_expanded;
    m_disclosure->setChecked(m_expanded);
    m_disclosure->setArrowType(m_expanded ? Qt::DownArrow : Qt::RightArrow);
    m_content->setVisible(m_expanded);
}
