/*
 * Reads the occasionReady flag from a widget or from its nearest ancestor that has the property,
 * defaulting to true when none has it, and pushes a given flag to every RecipeFooter and
 * RecipeTextBox below a root.
 */
#include "ui/pages/orders/OccasionReady.h"

#include "ui/pages/orders/RecipeFooter.h"
#include "ui/pages/orders/RecipeTextBox.h"

#include <QVariant>
#include <QWidget>

namespace OccasionReady {

bool of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property("occasionReady");
        if (value.isValid())
            return value.toBool();
    }
    return true;
}

void propagate(QWidget *root, bool ready)
{
    for (RecipeFooter *footer : root->findChildren<RecipeFooter *>())
        footer->setReady(ready);
    for (RecipeTextBox *box : root->findChildren<RecipeTextBox *>())
        box->setReady(ready);
}

} // namespace OccasionReady
