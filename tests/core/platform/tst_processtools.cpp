#include "core/platform/ProcessTools.h"
#include "TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QUuid>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_processtools {

// Child processes that carry a unique marker in their command line, so the
// tests never touch anything else running on the machine.
class TestProcessTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findsAndEndsByCommandLine();
    void endsListenerOnlyAfterCheckingItsCommandLine();

private:
    static QString marker() { return QStringLiteral("tessro-test-") + QUuid::createUuid().toString(QUuid::Id128); }
};

void TestProcessTools::findsAndEndsByCommandLine()
{
    const QString mark = marker();
    QProcess child;
    // A program that keeps its arguments while it runs (a shell would leave an orphaned sleep).
    child.start(QStringLiteral("/usr/bin/perl"), {QStringLiteral("-e"), QStringLiteral("sleep 30"), mark});
    QVERIFY(child.waitForStarted());

    const QList<qint64> found{child.processId()};
    QTRY_COMPARE(ProcessTools::findByCommandLine(mark), found);  // once the program runs
    QVERIFY(ProcessTools::commandLine(child.processId()).endsWith(QStringLiteral("-e sleep 30 ") + mark));
    QCOMPARE(ProcessTools::findByCommandLine(QRegularExpression(mark + QStringLiteral("$"))), found);

    // A check that refuses the command line leaves the process alone.
    QVERIFY(!ProcessTools::endProcess(child.processId(), [](const QString &) { return false; }));
    QVERIFY(ProcessTools::isRunning(child.processId()));
    // A process that ends while it is being checked is not reported as ended.
    QProcess brief;
    brief.start(QStringLiteral("/usr/bin/perl"), {QStringLiteral("-e"), QStringLiteral("sleep 30"), mark + u'b'});
    QVERIFY(brief.waitForStarted());
    QTRY_VERIFY(ProcessTools::commandLine(brief.processId()).contains(mark + u'b'));
    QVERIFY(!ProcessTools::endProcess(brief.processId(), [&brief](const QString &) {
        brief.kill();
        return brief.waitForFinished(5000);  // ended and reaped: the pid is free again
    }));
    // Pids that do not fit the system's type are refused, never wrapped.
    const auto any = [](const QString &) { return true; };
    QVERIFY(!ProcessTools::endProcess(qint64(std::numeric_limits<pid_t>::max()) + 2, any));

    QCOMPARE(ProcessTools::endMatching(mark), found);
    QVERIFY(child.waitForFinished(5000));
    QVERIFY(ProcessTools::findByCommandLine(mark).isEmpty());
    QVERIFY(ProcessTools::endMatching(mark).isEmpty());
}

void TestProcessTools::endsListenerOnlyAfterCheckingItsCommandLine()
{
    const quint16 port = freePort();
    const QString mark = marker();
    const QString script = QStringLiteral(
        "import socket,sys,time\n"
        "s=socket.socket(socket.AF_INET6 if sys.argv[2]=='6' else socket.AF_INET)\n"
        "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
        "s.bind(('::1' if sys.argv[2]=='6' else '127.0.0.1', int(sys.argv[1])))\n"
        "s.listen(1)\nprint('ready', flush=True)\ntime.sleep(30)\n");
    for (const QString &family : {QStringLiteral("4"), QStringLiteral("6")}) {
        QProcess child;
        child.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                       : QStringLiteral("python3"), {QStringLiteral("-c"), script, QString::number(port), family, mark});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(10000));
        QVERIFY2(child.readAll().startsWith("ready"), "listener did not start");

        QCOMPARE(ProcessTools::listeningOnPort(port), QList<qint64>{child.processId()});
        QCOMPARE(ProcessTools::listeningOnPort(port, true), QList<qint64>{child.processId()});
        QVERIFY(ProcessTools::listeningOnPort(port == 65535 ? 65534 : port + 1).isEmpty()
                || !ProcessTools::listeningOnPort(port + 1).contains(child.processId()));

        // Another program on the port: not ended.
        const auto ours = [](const QString &line) { return line.contains(QStringLiteral("no-such-engine")); };
        QVERIFY(ProcessTools::endListening(port, ours).isEmpty());
        QVERIFY(ProcessTools::isRunning(child.processId()));

        const auto marked = [mark](const QString &line) { return line.contains(mark); };
        QCOMPARE(ProcessTools::endListening(port, marked), QList<qint64>{child.processId()});
        QVERIFY(child.waitForFinished(5000));
    }
}

TESSRO_TEST_GUILESS_MAIN(TestProcessTools)
} // namespace tst_processtools
#include "tst_processtools.moc"
