#pragma once

#include "DarkPalette.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

// Screenshots of widget tests, saved beside the test executable in the build folder.
namespace Screenshots {

inline void shoot(QWidget *widget, const QString &name)
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name + QStringLiteral(".png"));
    QTest::qWait(20);  // lines made by a rebuild show on the next turn
    QVERIFY(widget->grab().save(path));
    qInfo("Screenshot: %s", qPrintable(path));
}

// Shoots the widget in the light palette, then in the dark one.
inline void shootBoth(QWidget *widget, const QString &name)
{
    const QPalette light = QApplication::palette();
    shoot(widget, name + QStringLiteral("-light"));
    QApplication::setPalette(darkPalette());
    QTest::qWait(10);
    shoot(widget, name + QStringLiteral("-dark"));
    QApplication::setPalette(light);
}

} // namespace Screenshots
