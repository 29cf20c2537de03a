#pragma once

class QFrame;
class QLayout;
class QBoxLayout;
class QWidget;

// Small tools for views that rebuild their lines.
namespace Layouts {

// Takes every item out of the layout; its widgets are hidden and deleted
// later, since a rebuild may run inside one of their own handlers.
void disposeLater(QLayout *layout);

// Puts `fresh` where `slot` stands (or before `before`, else at the end,
// when there is none yet), disposes of the old widget later and keeps the new one in `slot`.
void replace(QBoxLayout *layout, QWidget *&slot, QWidget *fresh, QWidget *before);
template <typename T>
void replace(QBoxLayout *layout, T *&slot, T *fresh, QWidget *before)
{
    QWidget *old = slot;
    replace(layout, old, fresh, before);
    slot = fresh;
}

// A plain horizontal line, one pixel high, in the separator grey, between blocks of a view.
QFrame *divider(QWidget *parent);

} // namespace Layouts
