#pragma once

#include "DarkPalette.h"
#include "WaitForIdle.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

// Screenshots of widget tests, taken only on request: the `screenshots` build
// target runs the widget tests with TESSRO_SCREENSHOTS naming the folder the
// pictures go to. In the plain test run nothing is grabbed or saved.
namespace Screenshots {

inline bool wanted() { return !qEnvironmentVariableIsEmpty("TESSRO_SCREENSHOTS"); }

// The folder for the pictures (made when missing).
inline QString folder()
{
    const QString path = qEnvironmentVariable("TESSRO_SCREENSHOTS");
    QDir().mkpath(path);
    return path;
}

inline void shoot(QWidget *widget, const QString &name)
{
    if (!wanted())
        return;
    const QString path = QDir(folder()).absoluteFilePath(name + QStringLiteral(".png"));
    QVERIFY(waitForIdle());  // lines made by a rebuild show on a later turn
    QVERIFY(widget->grab().save(path));
    qInfo("Screenshot: %s", qPrintable(path));
}

// Shoots the widget in the light palette, then in the dark one.
inline void shootBoth(QWidget *widget, const QString &name)
{
    if (!wanted())
        return;
    const QPalette light = QApplication::palette();
    shoot(widget, name + QStringLiteral("-light"));
    QApplication::setPalette(darkPalette());
    shoot(widget, name + QStringLiteral("-dark"));
    QApplication::setPalette(light);
}

} // namespace Screenshots
