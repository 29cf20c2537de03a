/*
 * Builds the options card. A bold header toggles a setting shared by every options group, and
 * refresh reads that setting to set the arrow, the tooltip, the summary line and the content's
 * visibility. Each group watches the setting, so toggling one refreshes them all. Sections go into
 * the content widget through addContent. The changed flag only tints the summary and shows the
 * dot, apart from the open state.
 */
#include "ui/widgets/RecipeOptions.h"

#include "core/platform/UserDefaultsChanges.h"
#include "ui/widgets/RecipeRules.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/ChangedDot.h"
#include "ui/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

RecipeOptions::RecipeOptions(const QString &title, const QStringList &summary, bool changed, QWidget *parent)
    : QWidget(parent), m_summaryEntries(summary), m_changed(changed)
{
    setObjectName(QStringLiteral("recipeOptions"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    m_header = new QToolButton(this);
    m_header->setObjectName(QStringLiteral("optionsHeader"));
    m_header->setText(title);
    m_header->setAccessibleName(title);
    m_header->setAutoRaise(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setFont(ViewStyle::system(12, QFont::DemiBold));
    connect(m_header, &QToolButton::clicked, this, &RecipeOptions::toggle);
    head->addWidget(m_header);
    m_dot = new ChangedDot(this);
    m_dot->setVisible(changed);
    head->addWidget(m_dot);
    head->addStretch(1);
    layout->addLayout(head);
    m_summary = new ClampedLabel(QString(), 2, this);
    ViewStyle::styleLabel(m_summary, ViewStyle::caption(), changed ? ViewStyle::Tint::brand : ViewStyle::Tint::secondary);
    m_summary->setObjectName(QStringLiteral("optionsSummary"));
    m_summary->setContentsMargins(18, 3, 0, 0);
    layout->addWidget(m_summary);
    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 14, 0, 0);
    m_contentLayout->setSpacing(18);
    layout->addWidget(m_content);
    // Every options group of every page follows one setting: another group
    // opening or closing shows here too.
    UserDefaultsChanges::watch(this, {QStringLiteral("ui.recipeOptions")}, [this] { refresh(); });
    refresh();
}

void RecipeOptions::addContent(QWidget *widget) { m_contentLayout->addWidget(widget); }

// The open state is not kept in the widget but read from the shared setting on each call, so every
// group gives the same answer.
bool RecipeOptions::expanded() const { return RecipeRules::optionsExpanded(); }

void RecipeOptions::toggle()
{
    // This writes the shared setting and refreshes this group itself; the other groups follow
    // through their watch.
    RecipeRules::setOptionsExpanded(!expanded());
    refresh();
}

void RecipeOptions::setSummary(const QStringList &summary)
{
    // An equal list changes nothing, so the label is not set again.
    if (summary == m_summaryEntries)
        return;
    m_summaryEntries = summary;
    refresh();
}

void RecipeOptions::setChanged(bool changed)
{
    if (changed == m_changed)
        return;
    // Only the tint and the dot depend on the flag, not the summary text, so no refresh is needed.
    m_changed = changed;
    m_dot->setVisible(changed);
    ViewStyle::setTint(m_summary, changed ? ViewStyle::Tint::brand : ViewStyle::Tint::secondary);
}

void RecipeOptions::refresh()
{
    const bool open = expanded();
    m_header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    m_header->setToolTip(RecipeRules::optionsHelp(open));
    const QString summary = RecipeRules::optionsSummary(open, m_summaryEntries);
    m_summary->setFullText(summary);
    // An empty summary hides the line, so it leaves no gap under the header.
    m_summary->setVisible(!summary.isEmpty());
    m_content->setVisible(open);
}

void RecipeOptions::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Paints the card's rounded ground at 3.5 % of the primary colour. The 12 px layout margins
    // keep the children inside its 10 px corners.
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, ViewStyle::withAlpha(ViewStyle::color(this, ViewStyle::Tint::primary), 0.035));
}
