// One Tessro per data folder: the lock in the folder, the request a later
// launch hands the holder, and what a holder that ended leaves behind.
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

    // A launch that comes before the window can be shown waits in the queue.
    QFuture<Outcome> second = launch(folder, token);
    QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 10000);
    QCOMPARE(second.result(), Outcome::handedOver);
    QCOMPARE(shown.size(), 0);
    listener.answer();
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).at(0).toByteArray(), received);

    // Once answering, each launch is answered at once.
    QFuture<Outcome> third = launch(folder, token);
    QTRY_VERIFY_WITH_TIMEOUT(third.isFinished(), 10000);
    QCOMPARE(third.result(), Outcome::handedOver);
    QCOMPARE(shown.size(), 2);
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

TESSRO_TEST_GUILESS_MAIN(TestInstanceLock)
} // namespace tst_instancelock
#include "tst_instancelock.moc"
