// One Tessro per data folder: the lock in the folder (or outside it, where
// the folder's file cannot be used), the request a later launch hands the
// holder and the answer it waits for, and what a holder that ended leaves behind.
#include "core/platform/InstanceListener.h"
#include "core/platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>
#include "TestPrograms.h"

#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tst_instancelock {

namespace {

using Outcome = InstanceLock::Outcome;

// A later launch over `folder`, made on another thread so that this one's
// event loop can answer it; the outcome once it has one.
QFuture<Outcome> launch(const QString &folder, const QByteArray &token, InstanceLock::Patience patience = {})
{
    return QtConcurrent::run([folder, token, patience] { return InstanceLock(folder, token, patience).outcome(); });
}

// A socket file as a killed holder leaves it: bound, then closed without removal.
bool leaveSocketFile(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound && QFileInfo(path).exists();
}

// How many descriptors of this process have the file at `path` open.
int openedHere(const QString &path)
{
    int count = 0;
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        count += fd.symLinkTarget() == target ? 1 : 0;
    return count;
}

// An environment variable set to `value` while the object lives.
class EnvironmentValue {
public:
    EnvironmentValue(const char *name, const QString &value) : m_name(name), m_old(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~EnvironmentValue()
    {
        if (m_old.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_old);
    }

private:
    const char *m_name;
    const QByteArray m_old;
};

// A socket at `path` that takes connections into its queue and never reads
// them, as a holder that is stopped or hangs; -1 when it cannot be made.
int silentSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What makes the lock file in the data folder unusable, put in its place.
enum class InThePlace { folder, danglingLink, linkToAFile, pipe };

bool putInThePlace(InThePlace what, const QString &path, const QString &elsewhere)
{
    switch (what) {
    case InThePlace::folder: return QDir().mkpath(path);
    case InThePlace::danglingLink: return QFile::link(elsewhere + QStringLiteral("/nichts"), path);
    case InThePlace::linkToAFile: {
        QFile target(elsewhere + QStringLiteral("/Brief.txt"));
        return target.open(QIODevice::WriteOnly) && target.write("Lieber Herr Rossi\n") > 0 && (target.close(), true)
            && QFile::link(target.fileName(), path);
    }
    case InThePlace::pipe: return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }
    return false;
}

// $XDG_RUNTIME_DIR pointed at a folder of the test while it lives.
class RuntimeDir {
public:
    explicit RuntimeDir(const QString &path) : m_old(qgetenv("XDG_RUNTIME_DIR")) { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path)); }
    ~RuntimeDir()
    {
        if (m_old.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_old);
    }

private:
    const QByteArray m_old;
};

} // namespace

class TestInstanceLock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstLaunchHoldsLaterLaunchHandsOver_data();
    void firstLaunchHoldsLaterLaunchHandsOver();
    void silentHolderLeavesLaunchUnanswered();
    void holderThatEndsMeanwhileMakesWay();
    void endedHolderLeavesNothingThatKeepsOut();
    void programsStartedByHolderNeverHoldTheLock();
    void longFolderSocketLiesElsewhere();
    void unusableLockFileLocksElsewhere_data();
    void unusableLockFileLocksElsewhere();
    void lockElsewhereIsThisUsersOwn_data();
    void lockElsewhereIsThisUsersOwn();
    void holderThatTakesButNeverAnswersIsUnanswered();
    void tessroAnsweringOverTheFolderWinsOverAFreshLock();
};

void TestInstanceLock::firstLaunchHoldsLaterLaunchHandsOver_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("received");
    QTest::newRow("without a token") << QByteArray() << QByteArray();
    QTest::newRow("with the desktop's token") << QByteArray("gnome-shell/Tessro/1234-5-host_TIME42")
                                              << QByteArray("gnome-shell/Tessro/1234-5-host_TIME42");
    // A token that is not one word of printable ASCII would break the request's line.
    QTest::newRow("a token with a line break") << QByteArray("a\nshow b") << QByteArray();
}

void TestInstanceLock::firstLaunchHoldsLaterLaunchHandsOver()
{
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, received);
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/data/Tessro");
    // The first launch makes the folder, private from the start.
    InstanceLock first(folder, {});
    QCOMPARE(first.outcome(), Outcome::held);
    QCOMPARE(int(QFile::permissions(folder)) & 0x77, 0);  // nothing for group and others
    InstanceListener listener(first);
    QVERIFY(listener.isListening());
    QCOMPARE(listener.socketPath(), folder + QStringLiteral("/instance.socket"));
    QCOMPARE(int(QFile::permissions(listener.socketPath())) & 0x77, 0);
    QSignalSpy shown(&listener, &InstanceListener::showRequested);

    // A launch that comes before the window can be shown waits in the queue;
    // one that gives up first is told that nobody answered, not that the
    // window comes (it still comes, later).
    QFuture<Outcome> early = launch(folder, token, {300, 300});
    QTRY_VERIFY_WITH_TIMEOUT(early.isFinished(), 10000);
    QCOMPARE(early.result(), Outcome::unanswered);
    QFuture<Outcome> second = launch(folder, token);
    QTRY_COMPARE(openedHere(InstanceLock::lockPath(folder)), 2);
    QCOMPARE(shown.size(), 0);
    listener.answer();
    QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 10000);
    QCOMPARE(second.result(), Outcome::handedOver);
    QTRY_COMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).at(0).toByteArray(), received);

    // Once answering, each launch is answered at once.
    QFuture<Outcome> third = launch(folder, token);
    QTRY_VERIFY_WITH_TIMEOUT(third.isFinished(), 10000);
    QCOMPARE(third.result(), Outcome::handedOver);
    QCOMPARE(shown.size(), 3);
}

void TestInstanceLock::silentHolderLeavesLaunchUnanswered()
{
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Tessro");
    InstanceLock first(folder, {});
    QCOMPARE(first.outcome(), Outcome::held);
    // Held, and no socket (still starting, or quitting): the launch waits its
    // time, never runs beside the holder.
    QFuture<Outcome> second = launch(folder, {}, {1500, 300});
    QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 10000);
    QCOMPARE(second.result(), Outcome::unanswered);
    // A holder that stops listening (it quits) is not asked any more.
    InstanceListener listener(first);
    listener.answer();
    listener.close();
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/instance.socket")));
    QFuture<Outcome> third = launch(folder, {}, {1500, 300});
    QTRY_VERIFY_WITH_TIMEOUT(third.isFinished(), 10000);
    QCOMPARE(third.result(), Outcome::unanswered);
}

void TestInstanceLock::holderThatEndsMeanwhileMakesWay()
{
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Tessro");
    std::optional<InstanceLock> first(std::in_place, folder, QByteArray());
    QCOMPARE(first->outcome(), Outcome::held);
    // The launch finds the lock held and nobody listening (the holder quits)...
    QFuture<Outcome> second = launch(folder, {});
    QTRY_COMPARE(openedHere(InstanceLock::lockPath(folder)), 2);
    // ...until the holder has ended: then it is the one Tessro.
    first.reset();
    QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 10000);
    QCOMPARE(second.result(), Outcome::held);
}

void TestInstanceLock::endedHolderLeavesNothingThatKeepsOut()
{
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Tessro");
    QDir().mkpath(folder);
    // What a kill -9 leaves: the lock file naming a pid that is gone, and the socket file.
    QFile left(InstanceLock::lockPath(folder));
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.write("999999\n");
    left.close();
    const QString socket = folder + QStringLiteral("/instance.socket");
    QVERIFY(leaveSocketFile(socket));

    InstanceLock next(folder, {});
    QCOMPARE(next.outcome(), Outcome::held);
    QCOMPARE(left.open(QIODevice::ReadOnly) ? left.readAll() : QByteArray(), QByteArray::number(::getpid()) + '\n');
    left.close();
    InstanceListener listener(next);
    QCOMPARE(listener.socketPath(), socket);
    listener.answer();
    QSignalSpy shown(&listener, &InstanceListener::showRequested);
    QFuture<Outcome> later = launch(folder, {});
    QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 10000);
    QCOMPARE(later.result(), Outcome::handedOver);
    QCOMPARE(shown.size(), 1);
}

void TestInstanceLock::programsStartedByHolderNeverHoldTheLock()
{
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Tessro");
    QProcess child;
    {
        InstanceLock first(folder, {});
        QCOMPARE(first.outcome(), Outcome::held);
        // An engine program started by the holder outlives it.
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
    }
    QFuture<Outcome> next = launch(folder, {}, {1500, 300});
    QTRY_VERIFY_WITH_TIMEOUT(next.isFinished(), 10000);
    QCOMPARE(next.result(), Outcome::held);
    child.kill();
    child.waitForFinished();
}

void TestInstanceLock::longFolderSocketLiesElsewhere()
{
    QTemporaryDir home;
    QString folder = home.path();
    while (QFile::encodeName(folder + QStringLiteral("/instance.socket")).size() <= InstanceLock::maxSocketPath)
        folder += QStringLiteral("/Ordner-mit-langem-Namen");
    folder += QStringLiteral("/Tessro");
    const RuntimeDir runtime(home.path());
    const QStringList paths = InstanceLock::socketPaths(folder);
    QVERIFY(!paths.isEmpty());
    QVERIFY2(paths.first().startsWith(home.path() + QStringLiteral("/tessro-")), qPrintable(paths.first()));
    InstanceLock first(folder, {});
    QCOMPARE(first.outcome(), Outcome::held);
    InstanceListener listener(first);
    QCOMPARE(listener.socketPath(), paths.first());
    // The same folder reached through a link has the same socket there.
    QVERIFY(QFile::link(folder, home.path() + QStringLiteral("/kurz")));
    QCOMPARE(InstanceLock::socketPaths(home.path() + QStringLiteral("/kurz")).value(1), paths.first());
}

void TestInstanceLock::unusableLockFileLocksElsewhere_data()
{
    QTest::addColumn<int>("whatValue");
    QTest::newRow("a folder") << int(InThePlace::folder);
    QTest::newRow("a link to nothing") << int(InThePlace::danglingLink);
    QTest::newRow("a link to a file elsewhere") << int(InThePlace::linkToAFile);
    QTest::newRow("a named pipe") << int(InThePlace::pipe);
}

void TestInstanceLock::unusableLockFileLocksElsewhere()
{
    QFETCH(int, whatValue);
    const auto what = InThePlace(whatValue);
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Tessro");
    const QString elsewhere = home.path() + QStringLiteral("/anderswo");
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(elsewhere));
    QVERIFY(putInThePlace(what, InstanceLock::lockPath(folder), elsewhere));
    const RuntimeDir runtime(home.path() + QStringLiteral("/run"));
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/run")));

    // The lock lies in the runtime folder, under the folder's name there.
    InstanceLock first(folder, {});
    QCOMPARE(first.outcome(), Outcome::held);
    QCOMPARE(first.heldPath(), InstanceLock::lockPaths(folder).value(1));
    QVERIFY(first.heldPath().startsWith(home.path() + QStringLiteral("/run/tessro-")));
    QVERIFY2(first.problem().contains(InstanceLock::lockPath(folder)), qPrintable(first.problem()));
    // Nothing went through a link: no file where the dangling one points, the file elsewhere as it was.
    QVERIFY(!QFileInfo::exists(elsewhere + QStringLiteral("/nichts")));
    if (what == InThePlace::linkToAFile) {
        QFile letter(elsewhere + QStringLiteral("/Brief.txt"));
        QVERIFY(letter.open(QIODevice::ReadOnly));
        QCOMPARE(letter.readAll(), QByteArray("Lieber Herr Rossi\n"));
    }

    // A later launch finds it there: never a second holder.
    QFuture<Outcome> silent = launch(folder, {}, {300, 300});
    QTRY_VERIFY_WITH_TIMEOUT(silent.isFinished(), 10000);
    QCOMPARE(silent.result(), Outcome::unanswered);
    InstanceListener listener(first);
    listener.answer();
    QSignalSpy shown(&listener, &InstanceListener::showRequested);
    QFuture<Outcome> later = launch(folder, {});
    QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 10000);
    QCOMPARE(later.result(), Outcome::handedOver);
    QCOMPARE(shown.size(), 1);
}

void TestInstanceLock::lockElsewhereIsThisUsersOwn_data()
{
    QTest::addColumn<bool>("runtimeForeign");
    QTest::addColumn<bool>("tempForeign");
    QTest::addColumn<int>("place");  // index into lockPaths, -1: none
    QTest::newRow("another's file in the runtime folder") << true << false << 2;
    QTest::newRow("another's files in both") << true << true << -1;
}

void TestInstanceLock::lockElsewhereIsThisUsersOwn()
{
    QFETCH(bool, runtimeForeign);
    QFETCH(bool, tempForeign);
    QFETCH(int, place);
    if (::geteuid() != 0)
        QSKIP("a file of another user is made by root only");
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Tessro");
    QVERIFY(QDir().mkpath(InstanceLock::lockPath(folder)));  // a folder where the lock file belongs
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/run")) && QDir().mkpath(home.path() + QStringLiteral("/tmp")));
    const RuntimeDir runtime(home.path() + QStringLiteral("/run"));
    const EnvironmentValue temp("TMPDIR", home.path() + QStringLiteral("/tmp"));
    const QStringList paths = InstanceLock::lockPaths(folder);
    QCOMPARE(paths.size(), 3);
    QVERIFY(paths.at(2).startsWith(home.path() + QStringLiteral("/tmp/tessro-")));
    // Files of another user (nobody's uid), readable and writable by all, in the places outside.
    for (const auto &[path, foreign] : {std::pair{paths.at(1), runtimeForeign}, std::pair{paths.at(2), tempForeign}}) {
        if (!foreign)
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
    }
    InstanceLock first(folder, {}, {300, 300});
    if (place < 0) {
        // No lock to be had and nobody answers: it cannot tell whether a Tessro runs, so it does not run.
        QCOMPARE(first.outcome(), Outcome::refused);
        QVERIFY2(first.problem().contains(QStringLiteral("gehört einem anderen Benutzer")), qPrintable(first.problem()));
        return;
    }
    QCOMPARE(first.outcome(), Outcome::held);
    QCOMPARE(first.heldPath(), paths.at(place));
    QCOMPARE(QFileInfo(paths.at(place)).ownerId(), ::geteuid());
}

void TestInstanceLock::holderThatTakesButNeverAnswersIsUnanswered()
{
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Tessro");
    InstanceLock first(folder, {});
    QCOMPARE(first.outcome(), Outcome::held);
    // A holder that is stopped: its socket takes the connection, nobody reads it.
    const int socket = silentSocket(folder + QStringLiteral("/instance.socket"));
    QVERIFY(socket >= 0);
    QFuture<Outcome> second = launch(folder, "gnome-shell/Tessro/1-2-host_TIME42", {300, 5000});
    QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 10000);
    QCOMPARE(second.result(), Outcome::unanswered);
    ::close(socket);
}

void TestInstanceLock::tessroAnsweringOverTheFolderWinsOverAFreshLock()
{
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Tessro");
    const RuntimeDir runtime(home.path());
    QVERIFY(QDir().mkpath(InstanceLock::lockPath(folder)));
    // The running Tessro took its lock outside, the lock file being a folder...
    InstanceLock first(folder, {});
    QCOMPARE(first.outcome(), Outcome::held);
    QVERIFY(first.heldPath() != InstanceLock::lockPath(folder));
    InstanceListener listener(first);
    listener.answer();
    QSignalSpy shown(&listener, &InstanceListener::showRequested);
    // ...which someone has cleared since: a launch gets the lock in the folder,
    // and still finds the running Tessro on the socket.
    QVERIFY(QDir(InstanceLock::lockPath(folder)).removeRecursively());
    QFuture<Outcome> later = launch(folder, {});
    QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 10000);
    QCOMPARE(later.result(), Outcome::handedOver);
    QCOMPARE(shown.size(), 1);
    // The lock file it made names no holder: it wrote nothing.
    QCOMPARE(QFileInfo(InstanceLock::lockPath(folder)).size(), 0);
}

TESSRO_TEST_GUILESS_MAIN(TestInstanceLock)
} // namespace tst_instancelock
#include "tst_instancelock.moc"
