// What a kill -9 can leave beside the settings file: the write lock of the
// settings, in each state the kill may leave it in. The next start of the
// binary copes with every one at once and removes it.
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include "TestPrograms.h"

namespace tst_settings_lock_e2e {

namespace {

// The pid of a process that has ended.
qint64 endedPid()
{
    QProcess done;
    done.start(QStringLiteral("true"), {});
    if (!done.waitForStarted(5000))
        return 0;
    const qint64 pid = done.processId();
    done.waitForFinished(5000);
    return pid;
}

// Keeps a file's time at now for as long as it lives, so that no age makes it
// look stale; a removed file is not made again.
class KeptFresh {
public:
    explicit KeptFresh(const QString &path)
        : m_path(QFile::encodeName(path)), m_thread([this] {
              while (!m_stop) {
                  ::utimensat(AT_FDCWD, m_path.constData(), nullptr, 0);
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          })
    {
    }
    ~KeptFresh()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    const QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

class TestSettingsLockE2E : public QObject {
    Q_OBJECT
private slots:
    void leftLockNeverHoldsTheStart_data();
    void leftLockNeverHoldsTheStart();
};

void TestSettingsLockE2E::leftLockNeverHoldsTheStart_data()
{
    // A lock names its writer's pid, program and host, one a line.
    const QByteArray host = QHostInfo::localHostName().toUtf8();
    QTest::addColumn<QByteArray>("lock");
    QTest::newRow("killed while it named itself") << QByteArray::number(endedPid()) + "\ntessro\n" + host + "\n";
    QTest::newRow("killed before it wrote a byte") << QByteArray();
    // Its pid taken again by a program of the same name, as a restart in a
    // container gives the same pid: this running test stands in for it.
    QTest::newRow("its pid alive again")
        << QByteArray::number(QCoreApplication::applicationPid()) + "\n"
               + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + "\n" + host + "\n";
}

void TestSettingsLockE2E::leftLockNeverHoldsTheStart()
{
    QFETCH(QByteArray, lock);
    TestEnv env;
    const quint16 port = freePort();
    env.seedSettings({{"server.port", port}, {"ui.openWindowAtLaunch", false}});
    const QString lockPath = env.settingsFile() + QStringLiteral(".lock");
    QFile file(lockPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lock);
    file.close();

    TessroProcess tessro(env);
    {
        // However long it waited, the lock would never grow old.
        KeptFresh fresh(lockPath);
        QVERIFY2(tessro.start(port), tessro.output().constData());
        // The start writes its settings (the engines it sets up) and serves.
        QTRY_VERIFY_WITH_TIMEOUT(!env.storedList("engines").empty(), 10000);
        QCOMPARE(httpRequest(port, "GET", "/health").status, 200);
    }
    QVERIFY(!QFile::exists(lockPath));
    QVERIFY(tessro.terminate());
}

TESSRO_TEST_GUILESS_MAIN(TestSettingsLockE2E)
} // namespace tst_settings_lock_e2e
#include "tst_settings_lock_e2e.moc"
