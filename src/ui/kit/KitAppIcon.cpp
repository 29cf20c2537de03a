/*
 * Paints the application's mark in a fixed square. It uses the application window icon scaled to
 * the square when there is one. Otherwise it draws a rounded square in the brand colour with the
 * first letter of the display name. brandColor is static, so the update badge and panel use it
 * too.
 */
#include "ui/kit/KitAppIcon.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

KitAppIcon::KitAppIcon(VelmApp app, int size, QWidget *parent) : QWidget(parent), m_app(app), m_size(size)
{
    setFixedSize(size, size);
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

QColor KitAppIcon::brandColor(VelmApp app, const QPalette &palette)
{
    // A window colour whose lightness is below 128 (of 255) counts as dark.
    return velmAppColor(app, palette.color(QPalette::Window).lightness() < 128);
}

void KitAppIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Read once, at the first paint of any KitAppIcon, and kept for the rest of the process.
    static const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        icon.paint(&painter, rect());
        return;
    }
    QPainterPath path;
    // Inset by one pixel so the antialiased edge stays inside; at size 44 the corner radius is
    // 9.68 and the letter is 24 pixels.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_size * 0.22, m_size * 0.22);
    painter.fillPath(path, brandColor(m_app, palette()));
    QFont font = painter.font();
    font.setPixelSize(int(m_size * 0.55));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, velmAppDisplayName(m_app).left(1));
}
