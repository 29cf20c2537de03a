#include "ui/app/TitleBarBrand.h"

#include "ui/app/BrandColors.h"
#include "ui/app/FrameHooks.h"
#include "ui/app/RobotFace.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

TitleBarBrand::TitleBarBrand(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("titleBarBrand"));
    setToolTip(QStringLiteral("Tessro v") + appVersion());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(18 + 6, 0, 0, 2);  // the face is painted in the first 18 points
    layout->setSpacing(0);
    QWidget *mark = FrameHooks::shared().brandFactory ? FrameHooks::shared().brandFactory() : nullptr;
    if (!mark) {
        auto *label = new QLabel(QStringLiteral("Tessro"));
        QFont f = label->font();
        f.setPixelSize(16);
        f.setWeight(QFont::Black);
        label->setFont(f);
        mark = label;
    }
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
    RobotFace::paint(p, QRectF(0, height() / 2.0 - 9, 18, 18), BrandColors::brand(palette()), false);
}
