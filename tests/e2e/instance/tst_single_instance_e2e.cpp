// One Tessro per data folder, on the built binary. A second launch over the
// same folders (the autostart entry, the menu, `tessro` typed while it runs)
// has the running Tessro show its window, even when it was closed to the
// tray, and ends at once with status 0, touching no file and opening no
// second window, tray icon or server. A start after a kill -9, and the start
// again after loaded settings (while the old Tessro is slow to end), come up
// as the one Tessro of the folder. A lock file Tessro cannot write or use
// still keeps to one Tessro; a Tessro that is stopped is not taken for one
// that answered; and the window comes to the desktop the user looks at.
#include "TessroProcess.h"
#include "TestEnv.h"
#include "VirtualDisplay.h"

#include "core/platform/InstanceLock.h"
#include "core/setup/SettingsBackup.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include "TestPrograms.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace tst_single_instance_e2e {

namespace {

// How the window shows and goes in every test: the first start's welcome,
// closed to the tray as the frame's close button does, then waited for.
const QString welcome = QStringLiteral("Selbst einrichten");
const QStringList closedThenWanted{QStringLiteral("find ") + welcome, QStringLiteral("close Tessro"),
                                   QStringLiteral("gone ") + welcome, QStringLiteral("find ") + welcome};

// Every entry below `root` and `root` itself, one line each: path, mode,
// size, the times of its last change of content and of its entry (ns).
QStringList listing(const QString &root)
{
    QStringList lines;
    auto look = [&lines, &root](const QString &path) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return;
        lines << QStringLiteral("%1 %2 %3 %4.%5 %6.%7")
                     .arg(QDir(root).relativeFilePath(path))
                     .arg(info.st_mode, 0, 8)
                     .arg(info.st_size)
                     .arg(info.st_mtim.tv_sec)
                     .arg(info.st_mtim.tv_nsec)
                     .arg(info.st_ctim.tv_sec)
                     .arg(info.st_ctim.tv_nsec);
    };
    look(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        look(it.next());
    lines.sort();
    return lines;
}

QStringList listing(const TestEnv &env) { return listing(env.dataFolder()) + listing(env.configHome()); }

// The folders once the running Tessro has written what its start writes:
// two looks half a second apart agree.
QStringList settledListing(const TestEnv &env)
{
    QStringList seen = listing(env);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QTest::qWait(500);
        const QStringList now = listing(env);
        if (now == seen || waited.elapsed() > 30000)
            return now;
        seen = now;
    }
}

struct Launch {
    bool ended = false;
    int exitCode = -1;
    qint64 ms = 0;
    QByteArray output;
};

// The binary launched once more in `environment`, until it ends (at most 15 s);
// `as` the command that runs it as another user (empty: this one).
Launch launchAgain(const QProcessEnvironment &environment, const QStringList &as = {})
{
    Launch launch;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    if (as.isEmpty())
        process.start(TessroProcess::binaryPath());
    else
        process.start(as.first(), as.mid(1) << TessroProcess::binaryPath());
    launch.ended = process.waitForFinished(15000);
    launch.ms = timer.elapsed();
    if (!launch.ended) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        launch.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    launch.output = process.readAll();
    return launch;
}

// A second launch: it ended by itself with status 0 within two seconds.
#define QVERIFY_HANDED_OVER(launch)                                                                                    \
    QVERIFY2((launch).ended && (launch).exitCode == 0 && (launch).ms < 2000,                                          \
             qPrintable(QStringLiteral("ended %1, status %2 after %3 ms: %4")                                          \
                            .arg((launch).ended)                                                                       \
                            .arg((launch).exitCode)                                                                    \
                            .arg((launch).ms)                                                                          \
                            .arg(QString::fromUtf8((launch).output.right(1500)))))

// The running tessro processes over `dataHome` (their environment names it),
// this test's children or not.
QList<qint64> tessrosOver(const QString &dataHome)
{
    const QString binary = QFileInfo(TessroProcess::binaryPath()).canonicalFilePath();
    const QByteArray mark = "XDG_DATA_HOME=" + QFile::encodeName(dataHome) + '\0';
    QList<qint64> pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != binary)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly))
            continue;
        const QByteArray state = stat.readAll();
        const bool zombie = state.mid(state.lastIndexOf(')') + 2, 1) == "Z";
        if (!zombie && (environ.readAll() + '\0').contains(mark))
            pids << pid;
    }
    return pids;
}

// Ends whatever tessro still runs over the folders when the test ends: a
// Tessro started again is no child of the test.
class Leftovers {
public:
    explicit Leftovers(const TestEnv &env) : m_dataHome(env.dataHome()) {}
    ~Leftovers()
    {
        for (int signal : {SIGTERM, SIGKILL}) {
            const QList<qint64> pids = tessrosOver(m_dataHome);
            for (const qint64 pid : pids)
                ::kill(pid_t(pid), signal);
            QElapsedTimer waited;
            waited.start();
            while (!tessrosOver(m_dataHome).isEmpty() && waited.elapsed() < 10000)
                QTest::qWait(100);
        }
    }

private:
    const QString m_dataHome;
};

// A process stopped (SIGSTOP) while the object lives.
class Stopped {
public:
    explicit Stopped(qint64 pid) : m_pid(pid) { ::kill(pid_t(pid), SIGSTOP); }
    ~Stopped() { ::kill(pid_t(m_pid), SIGCONT); }

private:
    const qint64 m_pid;
};

// The command that runs a program as the unprivileged user `nobody`, for a
// test that runs as root: the rights of files only hold for other users.
QStringList asNobody()
{
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups"), QStringLiteral("--")};
}

// Hands `root` and everything below it to `uid` (without following links).
bool handOverTree(const QString &root, uid_t uid)
{
    bool all = ::lchown(QFile::encodeName(root).constData(), uid, gid_t(uid)) == 0;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        all = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid_t(uid)) == 0 && all;
    return all;
}

// `environment` with the steps as the window's script.
QProcessEnvironment withScript(QProcessEnvironment environment, QTemporaryFile &script, const QStringList &steps)
{
    if (script.open()) {
        script.write(steps.join(u'\n').toUtf8());
        script.flush();
    }
    environment.insert(QStringLiteral("TESSRO_UI_SCRIPT"), script.fileName());
    return environment;
}

bool said(TessroProcess &tessro, const QString &step)
{
    return tessro.output().contains((QStringLiteral("ui-script: ") + step + u'\n').toUtf8());
}

bool scriptFailed(TessroProcess &tessro) { return tessro.output().contains("ui-script: failed"); }

// Starts `first` in `environment` with the script that closes its window to
// the tray, and waits until it is closed.
void startClosedToTray(TessroProcess &first, QTemporaryFile &script, const QProcessEnvironment &environment, quint16 port)
{
    first.setEnvironment(withScript(environment, script, closedThenWanted));
    QVERIFY2(first.start(port), first.output().constData());
    QTRY_VERIFY_WITH_TIMEOUT(said(first, QStringLiteral("gone ") + welcome) || scriptFailed(first), 60000);
    QVERIFY2(!scriptFailed(first), first.output().right(2000).constData());
}

// Waits until the script of startClosedToTray has found the window again.
void shownAgain(TessroProcess &first)
{
    QTRY_VERIFY_WITH_TIMEOUT(said(first, QStringLiteral("end")), 30000);
    QVERIFY2(!scriptFailed(first), first.output().right(2000).constData());
}

// What the X display shows of Tessro: its windows the window manager lists,
// the one in front, and the icons in the tray's panel.
struct Desktop {
    QStringList windows;
    QString active;
    int trayIcons = 0;
};

QString xprop(const QProcessEnvironment &environment, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xprop"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QStringList windowIds(const QString &said)
{
    const qsizetype hash = said.indexOf(u'#');
    QStringList ids;
    if (hash >= 0)
        for (const QString &id : said.mid(hash + 1).split(u',', Qt::SkipEmptyParts))
            ids << id.trimmed();
    return ids;
}

Desktop desktop(const QProcessEnvironment &environment)
{
    Desktop seen;
    QString panel;
    for (const QString &id : windowIds(xprop(environment, {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")}))) {
        const QString wmClass = xprop(environment, {QStringLiteral("-id"), id, QStringLiteral("WM_CLASS")});
        if (wmClass.contains(QStringLiteral("\"Tessro\"")))
            seen.windows << id;
        else if (wmClass.contains(QStringLiteral("\"trayer\"")))
            panel = id;
    }
    const QStringList active = windowIds(xprop(environment, {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}));
    seen.active = active.value(0);
    if (!panel.isEmpty()) {
        QProcess tree;
        tree.setProcessEnvironment(environment);
        tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), panel});
        tree.waitForFinished(10000);
        seen.trayIcons = int(QString::fromUtf8(tree.readAllStandardOutput()).count(QStringLiteral("\"Tessro\")")));
    }
    return seen;
}

// What a program run to its end printed, and a space; empty when it failed
// (or, as xdotool's search, found nothing).
QString ran(const QProcessEnvironment &environment, const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()) + u' ';
}

// The number an X property holds ("NAME(CARDINAL) = 1"), -1 when it holds none.
int cardinal(const QString &said)
{
    const qsizetype equals = said.indexOf(QStringLiteral(" = "));
    bool number = false;
    const int value = equals < 0 ? -1 : said.mid(equals + 3).section(u',', 0, 0).trimmed().toInt(&number);
    return number ? value : -1;
}

int currentDesktop(const QProcessEnvironment &environment)
{
    return cardinal(xprop(environment, {QStringLiteral("-root"), QStringLiteral("_NET_CURRENT_DESKTOP")}));
}

int desktopOf(const QProcessEnvironment &environment, const QString &window)
{
    return cardinal(xprop(environment, {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_DESKTOP")}));
}

// The middle of Tessro's icon in the tray's panel, on the screen.
QPoint trayIconMiddle(const QProcessEnvironment &environment)
{
    QString panel;
    for (const QString &id : windowIds(xprop(environment, {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")})))
        if (xprop(environment, {QStringLiteral("-id"), id, QStringLiteral("WM_CLASS")}).contains(QStringLiteral("\"trayer\"")))
            panel = id;
    if (panel.isEmpty())
        return {};
    // "0x… "Tessro": ("tessro" "Tessro")  22x22+2+1  +1256+777"
    static const QRegularExpression place(QStringLiteral("(\\d+)x(\\d+)[+-]\\d+[+-]\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    const QString tree = ran(environment, QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), panel});
    for (const QString &line : tree.split(u'\n'))
        if (const QRegularExpressionMatch match = place.match(line); match.hasMatch() && line.contains(QStringLiteral("\"Tessro\")")))
            return {match.captured(3).toInt() + match.captured(1).toInt() / 2, match.captured(4).toInt() + match.captured(2).toInt() / 2};
    return {};
}

// How many of Tessro's windows are viewable (its icon, a shown window, an open menu).
int viewable(const QProcessEnvironment &environment)
{
    const QString found = ran(environment, QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("Tessro")});
    return int(found.simplified().split(u' ', Qt::SkipEmptyParts).size());
}

} // namespace

class TestSingleInstanceE2E : public QObject {
    Q_OBJECT
private slots:
    void secondLaunchShowsTheWindowAndTouchesNothing();
    void secondLaunchOnADesktopAddsNoWindowNorIcon();
    void startAfterKillIsTheOneTessro();
    void startAgainAfterLoadedSettingsIsTheOneTessro();
    void lockFileTessroCannotWriteKeepsOneTessro_data();
    void lockFileTessroCannotWriteKeepsOneTessro();
    void noLockAnywhereStartsNoTessro();
    void stoppedTessroIsNotTakenForAnswering();
    void windowFromAnotherDesktopComesToTheUsers_data();
    void windowFromAnotherDesktopComesToTheUsers();
};

void TestSingleInstanceE2E::secondLaunchShowsTheWindowAndTouchesNothing()
{
    TestEnv env;
    const Leftovers leftovers(env);
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}});
    QTemporaryFile script;
    TessroProcess first(env);
    startClosedToTray(first, script, env.environment(), port);
    if (QTest::currentTestFailed())
        return;

    // Closed to the tray: the launch brings the window back, and ends.
    const Launch closed = launchAgain(env.environment());
    QVERIFY_HANDED_OVER(closed);
    shownAgain(first);
    if (QTest::currentTestFailed())
        return;

    // With the window open: not a file changes, not even a right or a time,
    // also not of a file the user put there that others may read (the start
    // of a Tessro would make it private).
    QFile notes(env.dataFolder() + QStringLiteral("/Notizen.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("Einkaufsliste\n");
    notes.close();
    QVERIFY(notes.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const QStringList before = settledListing(env);
    const Launch open = launchAgain(env.environment());
    QVERIFY_HANDED_OVER(open);
    QCOMPARE(listing(env), before);
    QCOMPARE(httpRequest(port, "GET", "/health").status, 200);
    QCOMPARE(tessrosOver(env.dataHome()), QList<qint64>{first.process().processId()});
    QVERIFY(first.terminate());
}

void TestSingleInstanceE2E::secondLaunchOnADesktopAddsNoWindowNorIcon()
{
    TestEnv env;
    const Leftovers leftovers(env);
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}});
    VirtualDisplay display(env.environment(), QSize(1280, 800), {.windowManager = true, .tray = true});
    QVERIFY2(display.problem().isEmpty(), qPrintable(display.problem()));
    const QProcessEnvironment onDisplay = display.environment(env.environment());
    QTemporaryFile script;
    TessroProcess first(env);
    startClosedToTray(first, script, onDisplay, port);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(desktop(onDisplay).trayIcons, 1, 30000);
    QCOMPARE(desktop(onDisplay).windows, QStringList());

    const Launch again = launchAgain(onDisplay);
    QVERIFY_HANDED_OVER(again);
    shownAgain(first);
    if (QTest::currentTestFailed())
        return;
    // One window, in front, and one icon.
    QTRY_COMPARE_WITH_TIMEOUT(desktop(onDisplay).windows.size(), 1, 30000);
    const Desktop shown = desktop(onDisplay);
    QCOMPARE(shown.active, shown.windows.value(0));
    QCOMPARE(shown.trayIcons, 1);
    QVERIFY(first.terminate());
}

void TestSingleInstanceE2E::startAfterKillIsTheOneTessro()
{
    TestEnv env;
    const Leftovers leftovers(env);
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}, {"ui.openWindowAtLaunch", false}});
    {
        TessroProcess killed(env);
        QVERIFY2(killed.start(port), killed.output().constData());
        ::kill(pid_t(killed.process().processId()), SIGKILL);
        QVERIFY(killed.process().waitForFinished(10000));
    }
    // The kill left the lock file and the socket file: neither keeps the next start out.
    QVERIFY(QFileInfo::exists(env.dataFolder() + QStringLiteral("/instance.lock")));
    QVERIFY(QFileInfo::exists(env.dataFolder() + QStringLiteral("/instance.socket")));
    TessroProcess next(env);
    QVERIFY2(next.start(port), next.output().constData());
    QCOMPARE(httpRequest(port, "GET", "/health").status, 200);
    // And it is the one Tessro: a launch after it goes to it.
    const Launch again = launchAgain(env.environment());
    QVERIFY_HANDED_OVER(again);
    QCOMPARE(tessrosOver(env.dataHome()), QList<qint64>{next.process().processId()});
    QVERIFY(next.terminate());
}

void TestSingleInstanceE2E::startAgainAfterLoadedSettingsIsTheOneTessro()
{
    TestEnv env;
    const Leftovers leftovers(env);
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}});
    // The backup to load, where the file dialog opens.
    const QString documents = env.root() + QStringLiteral("/home/Documents");
    QVERIFY(QDir().mkpath(documents));
    SettingsBackup::write(documents + QStringLiteral("/Sicherung.plist"));
    // The program started again is the binary without the script (it would
    // load the settings once more), writing into a file of its own: the old
    // one's output ends with it.
    QTemporaryDir tools;
    const QString again = tools.path() + QStringLiteral("/tessro-again");
    const QString againLog = tools.path() + QStringLiteral("/again.log");
    QFile wrapper(again);
    QVERIFY(wrapper.open(QIODevice::WriteOnly));
    wrapper.write("#!/bin/sh\nunset TESSRO_UI_SCRIPT\nexec \"" + QFile::encodeName(TessroProcess::binaryPath()) + "\" >\""
                  + QFile::encodeName(againLog) + "\" 2>&1\n");
    wrapper.close();
    QVERIFY(wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QTemporaryFile script;
    QProcessEnvironment environment =
        withScript(env.environment(), script,
                   {QStringLiteral("find ") + welcome, QStringLiteral("choose Einstellungen laden …"),
                    QStringLiteral("find Dateiname:"), QStringLiteral("write Sicherung.plist"), QStringLiteral("press Return"),
                    QStringLiteral("click Laden und neu starten")});
    environment.insert(QStringLiteral("TESSRO_RELAUNCH_PROGRAM"), again);
    // The old Tessro lingers once it has left its main, as one whose last work takes long.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TESSRO_SLOW_EXIT));
    TessroProcess old(env);
    old.setEnvironment(environment);
    QVERIFY2(old.start(port), old.output().constData());
    const qint64 oldPid = old.process().processId();
    QTRY_VERIFY_WITH_TIMEOUT(old.process().state() == QProcess::NotRunning || scriptFailed(old), 90000);
    QVERIFY2(!scriptFailed(old), old.output().right(2000).constData());

    // The Tessro started again comes up, holds the folder and is the one Tessro.
    const auto againSaid = [&againLog] {
        QFile log(againLog);
        return log.open(QIODevice::ReadOnly) ? log.readAll().right(2000) : QByteArray("(nothing)");
    };
    QTRY_VERIFY2_WITH_TIMEOUT(httpRequest(port, "GET", "/health", {}, {}, 2000).status == 200, againSaid().constData(), 60000);
    const QList<qint64> running = tessrosOver(env.dataHome());
    QCOMPARE(running.size(), 1);
    QVERIFY(running.first() != oldPid);
    QFile lock(env.dataFolder() + QStringLiteral("/instance.lock"));
    QVERIFY(lock.open(QIODevice::ReadOnly));
    QCOMPARE(lock.readAll().trimmed().toLongLong(), running.first());
    const Launch later = launchAgain(env.environment());
    QVERIFY_HANDED_OVER(later);
    QCOMPARE(tessrosOver(env.dataHome()), running);
}

void TestSingleInstanceE2E::lockFileTessroCannotWriteKeepsOneTessro_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("root's, readable by all") << QStringLiteral("root");
    QTest::newRow("read-only") << QStringLiteral("readonly");
    QTest::newRow("a link to nothing") << QStringLiteral("dangling");
    QTest::newRow("a link to a file elsewhere") << QStringLiteral("link");
    QTest::newRow("a folder") << QStringLiteral("folder");
}

void TestSingleInstanceE2E::lockFileTessroCannotWriteKeepsOneTessro()
{
    QFETCH(QString, what);
    const bool root = ::geteuid() == 0;
    if (what == u"root" && !root)
        QSKIP("a lock file of root's is made by root only");
    TestEnv env;
    const Leftovers leftovers(env);
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}, {"ui.openWindowAtLaunch", false}});
    const QString lock = env.dataFolder() + QStringLiteral("/instance.lock");
    const QString elsewhere = env.root() + QStringLiteral("/anderswo");
    QVERIFY(QDir().mkpath(env.dataFolder()) && QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(env.root() + QStringLiteral("/run")));
    QFile letter(elsewhere + QStringLiteral("/Brief.txt"));
    QVERIFY(letter.open(QIODevice::WriteOnly));
    letter.write("Lieber Herr Rossi\n");
    letter.close();
    if (what == u"root" || what == u"readonly") {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
    } else if (what == u"dangling") {
        QVERIFY(QFile::link(elsewhere + QStringLiteral("/nichts"), lock));
    } else if (what == u"link") {
        QVERIFY(QFile::link(letter.fileName(), lock));
    } else {
        QVERIFY(QDir().mkpath(lock));
    }
    // As root the rights of a file hold for nobody: Tessro runs as another user.
    QStringList as;
    if (root) {
        QVERIFY(handOverTree(env.root(), 65534));
        as = asNobody();
    }
    if (what == u"root")
        QVERIFY(::lchown(QFile::encodeName(lock).constData(), 0, 0) == 0);
    if (what == u"root" || what == u"readonly")
        QVERIFY(::chmod(QFile::encodeName(lock).constData(), what == u"root" ? 0644 : 0444) == 0);
    QProcessEnvironment environment = env.environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), env.root() + QStringLiteral("/run"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::MergedChannels);
    if (as.isEmpty())
        first.start(TessroProcess::binaryPath());
    else
        first.start(as.first(), as.mid(1) << TessroProcess::binaryPath());
    QVERIFY(first.waitForStarted(30000));
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT(httpRequest(port, "GET", "/health", {}, {}, 2000).status == 200
                                  || first.state() == QProcess::NotRunning,
                              (said += first.readAll()).right(2000).constData(), 120000);
    said += first.readAll();
    QVERIFY2(first.state() == QProcess::Running, said.right(2000).constData());
    QVERIFY2(!said.contains("ein zweiter Start wird nicht erkannt"), said.right(2000).constData());

    // A second launch goes to the first: never a second Tessro over the folder.
    const Launch again = launchAgain(environment, as);
    QVERIFY_HANDED_OVER(again);
    QCOMPARE(tessrosOver(env.dataHome()), QList<qint64>{first.processId()});
    // Nothing went through a link.
    QVERIFY(!QFileInfo::exists(elsewhere + QStringLiteral("/nichts")));
    QVERIFY(letter.open(QIODevice::ReadOnly));
    QCOMPARE(letter.readAll(), QByteArray("Lieber Herr Rossi\n"));
    ::kill(pid_t(first.processId()), SIGTERM);
    QVERIFY(first.waitForFinished(60000));
}

void TestSingleInstanceE2E::noLockAnywhereStartsNoTessro()
{
    if (::geteuid() != 0)
        QSKIP("files of another user are made by root only");
    TestEnv env;
    const Leftovers leftovers(env);
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}, {"ui.openWindowAtLaunch", false}});
    // The lock file a folder; in the runtime and the temporary folder a file of root's where the lock would go.
    QVERIFY(QDir().mkpath(env.dataFolder() + QStringLiteral("/instance.lock")));
    QVERIFY(QDir().mkpath(env.root() + QStringLiteral("/run")) && QDir().mkpath(env.root() + QStringLiteral("/tmp")));
    QVERIFY(handOverTree(env.root(), 65534));
    QVERIFY(::chmod(QFile::encodeName(env.root() + QStringLiteral("/run")).constData(), 0700) == 0);
    QVERIFY(::chmod(QFile::encodeName(env.root() + QStringLiteral("/tmp")).constData(), 01777) == 0);
    QProcessEnvironment environment = env.environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), env.root() + QStringLiteral("/run"));
    environment.insert(QStringLiteral("TMPDIR"), env.root() + QStringLiteral("/tmp"));
    const QString name = QFileInfo(InstanceLock::lockPaths(env.dataFolder()).value(1)).fileName();
    QVERIFY(name.startsWith(QStringLiteral("tessro-")));
    for (const QString &folder : {QStringLiteral("/run/"), QStringLiteral("/tmp/")}) {
        QFile foreign(env.root() + folder + name);
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        foreign.close();
        QVERIFY(::chmod(QFile::encodeName(foreign.fileName()).constData(), 0666) == 0);
    }

    // Whether a Tessro runs cannot be told: this one does not run, and says why.
    const Launch launch = launchAgain(environment, asNobody());
    QVERIFY2(launch.ended && launch.exitCode == 1, launch.output.constData());
    QVERIFY2(launch.output.contains("gehört einem anderen Benutzer")
                 && launch.output.contains("ist nicht zu erkennen: Tessro startet nicht"),
             launch.output.constData());
    QCOMPARE(tessrosOver(env.dataHome()), QList<qint64>());
}

void TestSingleInstanceE2E::stoppedTessroIsNotTakenForAnswering()
{
    TestEnv env;
    const Leftovers leftovers(env);
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}, {"ui.openWindowAtLaunch", false}});
    TessroProcess first(env);
    QVERIFY2(first.start(port), first.output().constData());
    {
        // Stopped: its socket still takes the connection, but nothing answers.
        const Stopped stopped(first.process().processId());
        const Launch again = launchAgain(env.environment());
        QVERIFY2(again.ended && again.exitCode == 1, again.output.constData());
        QVERIFY2(again.output.contains("Tessro läuft bereits über " + QFile::encodeName(env.dataFolder())
                                       + ", antwortet aber nicht."),
                 again.output.constData());
        QVERIFY2(!again.output.contains("das Fenster kommt nach vorn"), again.output.constData());
    }
    // Going on, it is still the one Tessro, and answers again.
    const Launch later = launchAgain(env.environment());
    QVERIFY_HANDED_OVER(later);
    QCOMPARE(tessrosOver(env.dataHome()), QList<qint64>{first.process().processId()});
    QVERIFY(first.terminate());
}

void TestSingleInstanceE2E::windowFromAnotherDesktopComesToTheUsers_data()
{
    // Where the window is while the user looks at the first desktop, and how the user asks for it.
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("ask");
    QTest::newRow("on another desktop, launched again") << QStringLiteral("other") << QStringLiteral("launch");
    QTest::newRow("on another desktop, the tray icon clicked") << QStringLiteral("other") << QStringLiteral("click");
    QTest::newRow("minimised on another desktop, the tray menu's Tessro öffnen")
        << QStringLiteral("minimised") << QStringLiteral("menu");
    QTest::newRow("closed to the tray on another desktop, launched again") << QStringLiteral("closed") << QStringLiteral("launch");
}

void TestSingleInstanceE2E::windowFromAnotherDesktopComesToTheUsers()
{
    QFETCH(QString, where);
    QFETCH(QString, ask);
    TestEnv env;
    const Leftovers leftovers(env);
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}});
    VirtualDisplay display(env.environment(), QSize(1280, 800), {.windowManager = true, .tray = true});
    QVERIFY2(display.problem().isEmpty(), qPrintable(display.problem()));
    const QProcessEnvironment onDisplay = display.environment(env.environment());
    const auto xdotool = [&onDisplay](const QStringList &arguments) {
        return !ran(onDisplay, QStringLiteral("xdotool"), arguments).isEmpty();
    };
    QVERIFY2(!ran(onDisplay, QStringLiteral("xdotool"), {QStringLiteral("version")}).isEmpty(), "xdotool fehlt");
    QVERIFY(cardinal(xprop(onDisplay, {QStringLiteral("-root"), QStringLiteral("_NET_NUMBER_OF_DESKTOPS")})) >= 2);
    TessroProcess first(env);
    first.setEnvironment(onDisplay);
    QVERIFY2(first.start(port), first.output().constData());
    QTRY_COMPARE_WITH_TIMEOUT(desktop(onDisplay).windows.size(), 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(desktop(onDisplay).trayIcons, 1, 30000);
    const QString window = desktop(onDisplay).windows.first();
    QCOMPARE(currentDesktop(onDisplay), 0);

    // The window goes to the second desktop; the user stays on the first.
    if (where == u"minimised") {
        QVERIFY(xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), window}));
        QTRY_VERIFY_WITH_TIMEOUT(xprop(onDisplay, {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")})
                                     .contains(QStringLiteral("_NET_WM_STATE_HIDDEN")),
                                 30000);
    }
    QVERIFY(xdotool({QStringLiteral("set_desktop_for_window"), window, QStringLiteral("1")}));
    QTRY_COMPARE_WITH_TIMEOUT(desktopOf(onDisplay, window), 1, 30000);
    if (where == u"closed") {
        // Closed there as a person does: on that desktop, with the window manager's Alt+F4.
        QVERIFY(xdotool({QStringLiteral("set_desktop"), QStringLiteral("1")}));
        QTRY_COMPARE_WITH_TIMEOUT(currentDesktop(onDisplay), 1, 30000);
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
        QTRY_COMPARE_WITH_TIMEOUT(desktop(onDisplay).active, window, 30000);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")}));
        QTRY_COMPARE_WITH_TIMEOUT(desktop(onDisplay).windows, QStringList(), 30000);
        QVERIFY(xdotool({QStringLiteral("set_desktop"), QStringLiteral("0")}));
    }
    QTRY_COMPARE_WITH_TIMEOUT(currentDesktop(onDisplay), 0, 30000);
    // Out of sight: not the active window (a closed one is gone, and comes as a new one).
    if (where != u"closed")
        QTRY_VERIFY_WITH_TIMEOUT(desktop(onDisplay).active != window, 30000);

    if (ask == u"launch") {
        QProcessEnvironment launcher = onDisplay;
        launcher.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("tessro-e2e-1_TIME0"));
        const Launch again = launchAgain(launcher);
        QVERIFY_HANDED_OVER(again);
    } else {
        const QPoint icon = trayIconMiddle(onDisplay);
        QVERIFY(!icon.isNull());
        const int before = viewable(onDisplay);
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(icon.x()),
                         QString::number(icon.y()), QStringLiteral("click"), ask == u"click" ? QStringLiteral("1") : QStringLiteral("3")}));
        if (ask == u"menu") {
            // The menu is open (one more of Tessro's windows shows): its first item is "Tessro öffnen".
            QTRY_VERIFY_WITH_TIMEOUT(viewable(onDisplay) > before, 30000);
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}));
        }
    }
    // On the desktop the user looks at, active; the user's desktop did not change.
    QTRY_COMPARE_WITH_TIMEOUT(desktop(onDisplay).windows.size(), 1, 30000);
    const QString shown = desktop(onDisplay).windows.first();
    QTRY_COMPARE_WITH_TIMEOUT(desktopOf(onDisplay, shown), 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(desktop(onDisplay).active, shown, 30000);
    QCOMPARE(currentDesktop(onDisplay), 0);
    QVERIFY(!xprop(onDisplay, {QStringLiteral("-id"), shown, QStringLiteral("_NET_WM_STATE")}).contains(QStringLiteral("HIDDEN")));
    QVERIFY(first.terminate());
}

TESSRO_TEST_GUILESS_MAIN(TestSingleInstanceE2E)
} // namespace tst_single_instance_e2e
#include "tst_single_instance_e2e.moc"
