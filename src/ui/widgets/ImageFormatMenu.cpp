/*
 * Fills the inherited RecipeMenu with one action per format from ImageFormats::all. Choosing one
 * first updates the shown size through setSize, then emits sizeChosen with the new width and
 * height, so listeners hear from a menu that already shows the choice.
 */
#include "ui/widgets/ImageFormatMenu.h"

#include "core/service/ImageFormat.h"

#include <QMenu>

ImageFormatMenu::ImageFormatMenu(qint64 width, qint64 height, bool changed, QWidget *parent)
    : RecipeMenu(ImageFormats::title(width, height), changed, parent), m_width(width), m_height(height)
{
    setObjectName(QStringLiteral("formatMenu"));
    for (const ImageFormat format : ImageFormats::all()) {
        // format is captured by value, so each action keeps its own preset.
        connect(menu()->addAction(ImageFormats::label(format)), &QAction::triggered, this, [this, format] {
            setSize(ImageFormats::width(format), ImageFormats::height(format));
            emit sizeChosen(m_width, m_height);
        });
    }
}

void ImageFormatMenu::setSize(qint64 width, qint64 height)
{
    m_width = width;
    m_height = height;
    setValue(ImageFormats::title(width, height));
}

QStringList ImageFormatMenu::shownItems() const
{
    QStringList items;
    for (const QAction *action : menu()->actions())
        items.append(action->text());
    return items;
}
