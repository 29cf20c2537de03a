#include "ui/widgets/Layouts.h"

#include <QBoxLayout>
#include <QFrame>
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

void replace(QBoxLayout *layout, QWidget *&slot, QWidget *fresh, QWidget *before)
{
    if (slot) {
        layout->replaceWidget(slot, fresh);
        slot->hide();
        slot->deleteLater();
    } else {
        layout->insertWidget(before ? layout->indexOf(before) : layout->count(), fresh);
    }
    slot = fresh;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

} // namespace Layouts
