/*
 * Stores a page's occasion and readiness as widget properties, which any descendant finds by
 * walking up its parents, and pushes readiness down to the recipe footers and text boxes.
 */
#include "ui/widgets/OccasionReady.h"

#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipeTextBox.h"

#include <QVariant>
#include <QWidget>

namespace OccasionReady {

bool of(const QWidget *widget)
{
    // The nearest widget with the property decides. If none is found up to the top, the widget
    // counts as ready.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property("occasionReady");
        if (value.isValid())
            return value.toBool();
    }
    return true;
}

void propagate(QWidget *root, bool ready)
{
    // findChildren searches all descendants, not only direct children.
    for (RecipeFooter *footer : root->findChildren<RecipeFooter *>())
        footer->setReady(ready);
    for (RecipeTextBox *box : root->findChildren<RecipeTextBox *>())
        box->setReady(ready);
}

namespace {

QVariant markOf(const QWidget *widget, const char *name)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(name);
        if (value.isValid())
            return value;
    }
    return {};
}

} // namespace

void mark(QWidget *page, Occasion occasion) { page->setProperty("occasion", Occasions::rawValue(occasion)); }

std::optional<Occasion> occasionOf(const QWidget *widget)
{
    const QVariant value = markOf(widget, "occasion");
    return value.isValid() ? Occasions::fromRaw(value.toString()) : std::nullopt;
}

} // namespace OccasionReady
