#pragma once

class QLayout;

// Small tools for views that rebuild their lines.
namespace Layouts {

// Takes every item out of the layout; its widgets are hidden and deleted
// later, since a rebuild may run inside one of their own handlers.
void disposeLater(QLayout *layout);

} // namespace Layouts
