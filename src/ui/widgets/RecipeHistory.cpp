/*
 * Builds the history list. When RecipeRules::historyShown says no, the widget hides at once with
 * no tooltip, no rows and empty shownLines. Otherwise it shows a heading and one row per wish: a
 * marker and the wish clamped to two lines.
 */
#include "ui/widgets/RecipeHistory.h"

#include "ui/widgets/RecipeRules.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

RecipeHistory::RecipeHistory(const QStringList &entries, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    if (!RecipeRules::historyShown(entries)) {
        hide();
        return;
    }
    setToolTip(RecipeRules::historyHelp());
    layout->addWidget(ViewStyle::label(QStringLiteral("Bisher gewünscht"), ViewStyle::caption(true), ViewStyle::Tint::secondary, this));
    for (int i = 0; i < entries.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        const QString marker = RecipeRules::historyMarker(i);
        row->addWidget(ViewStyle::label(marker, ViewStyle::caption(), ViewStyle::Tint::tertiary, this), 0, Qt::AlignTop);
        auto *text = new ClampedLabel(entries.at(i), 2, this);
        ViewStyle::styleLabel(text, ViewStyle::caption(), ViewStyle::Tint::secondary);
        row->addWidget(text, 1);
        layout->addLayout(row);
        // The full wish with its marker is kept here, not the clamped display, so shownLines
        // matches the rows one for one.
        m_lines.append(marker + u' ' + entries.at(i));
    }
}
