#pragma once

#include "core/kit/VelmApp.h"

#include <QWidget>

// The application's icon in a square of `size` points: the application's
// window icon when it has one, otherwise a drawn mark in the brand colour.
class KitAppIcon : public QWidget {
    Q_OBJECT
public:
    explicit KitAppIcon(VelmApp app, int size, QWidget *parent = nullptr);

    // The brand colour for the current palette (dark or light).
    static QColor brandColor(VelmApp app, const QPalette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VelmApp m_app;
    int m_size;
};
