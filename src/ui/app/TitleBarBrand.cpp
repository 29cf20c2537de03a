/*
 * Paints an 18-point robot face at the widget's left edge and places a word mark after it, with a
 * tooltip naming the application version.
 */
#include "ui/app/TitleBarBrand.h"

#include "ui/widgets/BrandColors.h"
#include "ui/widgets/RobotFace.h"
#include "ui/widgets/VelmMarks.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>

TitleBarBrand::TitleBarBrand(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("titleBarBrand"));
    setToolTip(QStringLiteral("Tessro v") + appVersion());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(18 + 6, 0, 0, 2);  // the face is painted in the first 18 points
    layout->setSpacing(0);
    auto *mark = new VelmWordmark(16);
    layout->addWidget(mark);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString TitleBarBrand::appVersion()
{
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("?") : v;
}

void TitleBarBrand::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The 18x18 face is centred vertically: its top sits 9 points above the middle, so a widget 40
    // high puts it at 11.
    RobotFace::paint(p, QRectF(0, height() / 2.0 - 9, 18, 18), BrandColors::brand(palette()), false);
}
