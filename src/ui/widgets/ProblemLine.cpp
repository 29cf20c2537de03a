/*
 * Shows one failure notice as an orange warning sign with callout-sized wrapped text, hidden until
 * a problem is set.
 */
#include "ui/widgets/ProblemLine.h"

#include "ui/widgets/ViewStyle.h"

ProblemLine::ProblemLine(QWidget *parent) : SymbolLabel(parent)
{
    setObjectName(QStringLiteral("problem"));
    set(QStringLiteral("exclamation-triangle"), QString(), ViewStyle::color(this, ViewStyle::Tint::orange));
    setTextFont(ViewStyle::callout());
    setWordWrap(true);
    hide();
}

void ProblemLine::setProblem(const std::optional<QString> &problem)
{
    if (problem) {
        set(QStringLiteral("exclamation-triangle"), *problem, ViewStyle::color(this, ViewStyle::Tint::orange));
        setAccessibleName(*problem);
    }
    // An absent problem only hides the line; the old text stays in the label.
    setVisible(problem.has_value());
}
