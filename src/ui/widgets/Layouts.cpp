#include "ui/widgets/Layouts.h"

#include <QLayout>
#include <QWidget>

namespace Layouts {

void disposeLater(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace Layouts
