#include "ui/widgets/Layouts.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLayout>
#include <QPainter>
#include <QWidget>

namespace {

// The separator colour: the text colour at 15 %, grey on either background,
// like the lines between the rows of a list (a plain frame line would be
// drawn in the full text colour, black).
class SeparatorLine : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.15f);
        QPainter(this).fillRect(rect(), line);
    }
};

} // namespace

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
    auto *line = new SeparatorLine(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

} // namespace Layouts
