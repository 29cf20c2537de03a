#pragma once

#include "ui/widgets/RecipeMenu.h"

// The format row's menu: shows the preset name of the size (else the bare
// size) and offers the twelve presets; choosing one sets width and height.
class ImageFormatMenu : public RecipeMenu {
    Q_OBJECT
public:
    ImageFormatMenu(qint64 width, qint64 height, bool changed, QWidget *parent = nullptr);

    qint64 width() const { return m_width; }
    qint64 height() const { return m_height; }
    // Shows another size without telling anyone.
    void setSize(qint64 width, qint64 height);
    // The menu's entries as shown.
    QStringList shownItems() const;

signals:
    void sizeChosen(qint64 width, qint64 height);

private:
    qint64 m_width;
    qint64 m_height;
};
