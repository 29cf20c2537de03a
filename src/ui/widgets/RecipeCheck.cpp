/*
 * A check box with its title, starting state, 12-point system font and the help text as its
 * tooltip.
 */
#include "ui/widgets/RecipeCheck.h"

#include "ui/widgets/ViewStyle.h"

RecipeCheck::RecipeCheck(const QString &title, bool on, const QString &help, QWidget *parent) : QCheckBox(title, parent)
{
    setFont(ViewStyle::system(12));
    setChecked(on);
    setToolTip(help);
}
