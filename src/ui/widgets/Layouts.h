#pragma once

class QFrame;
class QLayout;
class QWidget;

// Small tools for views that rebuild their lines.
namespace Layouts {

// Takes every item out of the layout; its widgets are hidden and deleted
// later, since a rebuild may run inside one of their own handlers.
void disposeLater(QLayout *layout);

// A plain horizontal line, one pixel high, between blocks of a view.
QFrame *divider(QWidget *parent);

} // namespace Layouts
