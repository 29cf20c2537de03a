/*
 * Supplies the update kit's tests with a clock that moves only when a test calls advance, hooks
 * for an UpdateManager that read and wait on that clock, a description of the running application,
 * and German or English default locales. A wait made through these hooks is logged in the clock
 * and counted in `pending` until the clock passes its end. A test can therefore see that the
 * manager is waiting and release it by advancing time.
 */
#pragma once

// Shared pieces of the update kit's tests: a clock the test moves by hand,
// a manager made with it, and the running application's description.

#include "core/kit/KitLanguage.h"
#include "core/kit/UpdateManager.h"

#include <QLocale>
#include <QObject>
#include <QtTest>
#include <qcoro/qcorosignal.h>

class FakeClock : public QObject {
    Q_OBJECT
public:
    QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    QList<qint64> waits; // every wait asked for, in order
    // Number of fakeWait coroutines still suspended. Tests poll it to learn that the code under
    // test has begun a wait.
    int pending = 0;

    void advance(qint64 ms)
    {
        now = now.addMSecs(ms);
        // Wakes every suspended fakeWait, and each one then checks its own end time again.
        Q_EMIT advanced();
    }

Q_SIGNALS:
    void advanced();
};

inline QCoro::Task<> fakeWait(FakeClock *clock, qint64 ms)
{
    clock->waits.append(ms);
    // The end time is fixed when the wait starts. Advancing 300 ms twice ends a 600 ms wait, while
    // a single 500 ms advance does not.
    const QDateTime until = clock->now.addMSecs(ms);
    ++clock->pending;
    // Loops because one advance can fall short of the end time; `advanced` may fire several times
    // before this wait ends.
    while (clock->now < until)
        co_await qCoro(clock, &FakeClock::advanced);
    --clock->pending;
}

inline AppDir runningApp(const QString &version = "1.0", const QString &build = "100")
{
    AppDir app;
    app.path = "/nowhere/Tessro.AppDir";
    app.id = "de.tessro.app";
    app.version = version;
    app.build = build;
    app.languages = {"de", "en"};
    return app;
}

inline UpdateManager::Hooks fakeHooks(FakeClock *clock)
{
    UpdateManager::Hooks hooks;
    hooks.now = [clock] { return clock->now; };
    hooks.wait = [clock](qint64 ms) { return fakeWait(clock, ms); };
    // Fixed system version that the manager compares against a manifest's minimum system.
    hooks.systemVersion = [] { return QStringLiteral("2.36"); };
    hooks.writable = [](const QString &) { return true; };
    hooks.readOnly = [](const QString &) { return false; };
    hooks.quit = [] {};
    hooks.openUrl = [](const QUrl &) {};
    return hooks;
}

inline void useGerman()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}
inline void useEnglish()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

namespace QTest {
template <>
inline char *toString(const UpdateManager::State &state)
{
    return qstrdup(QStringLiteral("State(%1, %2, \"%3\")").arg(int(state.kind)).arg(state.fraction).arg(state.text).toUtf8());
}
} // namespace QTest
