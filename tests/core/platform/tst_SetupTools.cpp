/*
 * Runs real shell programs through SetupTools::run and checks what comes back: the exit status,
 * stdout and stderr merged into one output, the line callback, and how cancelling plays out.
 * outcomeOf wraps a run so that a SetupError or Cancelled becomes a field of Outcome, and runSync
 * waits for it in a nested event loop. A run can be cancelled either through a ProcessHolder or
 * through a CancelToken, and the two behave differently. The formatting helpers byteSizeText and
 * uvArchiveURL are also checked on fixed inputs.
 */
#include "core/platform/CancelToken.h"
#include "core/platform/SetupTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotask.h>
#include "TestPrograms.h"

namespace tst_SetupTools {

using namespace SetupTools;

namespace {
// At most one part is set: result after a normal end, error or cancelled after a caught exception.
struct Outcome {
    std::optional<RunResult> result;
    QString error;   // SetupError text
    bool cancelled = false;
};
// Runs to the end, turning errors into values (waitFor does not carry exceptions well).
QCoro::Task<Outcome> outcomeOf(QCoro::Task<RunResult> task)
{
    Outcome outcome;
    try {
        outcome.result = co_await std::move(task);
    } catch (const SetupError &error) {
        outcome.error = error.text();
    } catch (const Cancelled &) {
        outcome.cancelled = true;
    }
    co_return outcome;
}
// A null holder is accepted, as the tests that need no cancelling show.
Outcome runSync(std::shared_ptr<ProcessHolder> holder, QString program, QStringList arguments, bool check)
{
    return QCoro::waitFor(outcomeOf(run(holder, program, arguments, {}, check)));
}
}  // namespace

class TestSetupProcess : public QObject {
    Q_OBJECT
private slots:
    void collectsOutputAndEnvironment()
    {
        const auto result = QCoro::waitFor(run(std::make_shared<ProcessHolder>(), QStringLiteral("/bin/sh"),
                                               {QStringLiteral("-c"), QStringLiteral("echo \"$X\"; echo \"${PATH%%:*}\" >&2")},
                                               {{QStringLiteral("X"), QStringLiteral("wert")}}, true));
        QCOMPARE(result.status, 0);
        // X comes from the extra environment, and the stderr line holds the first PATH entry
        // (everything before the first colon), which the run sets to /usr/bin.
        QCOMPARE(result.output, QStringLiteral("wert\n/usr/bin\n"));
    }

    void checkedFailureNamesProgramAndLastLines()
    {
        const auto failed = runSync(nullptr, QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"), QStringLiteral("echo a; echo b >&2; echo; echo c; echo d; exit 3")}, true);
        // The message holds the program's base name and its exit status, followed by the last
        // non-empty lines: the empty line is skipped and a drops out, leaving b c d.
        QCOMPARE(failed.error, QStringLiteral("sh scheiterte (3): b c d"));
        // Unchecked, a nonzero status is returned as a result instead of being thrown.
        const auto unchecked = runSync(nullptr, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 4")}, false);
        QCOMPARE(unchecked.result->status, 4);
    }

    void lineCallbackCutsAtLineFeedsAndCarriageReturns()
    {
        auto lines = std::make_shared<QStringList>();
        const auto result = QCoro::waitFor(run(std::make_shared<ProcessHolder>(), QStringLiteral("/bin/sh"),
                                               {QStringLiteral("-c"), QStringLiteral("printf 'a\\nb\\r\\nc\\vd\\fe'")}, {},
                                               true, [lines](QString line) { *lines << line; }));
        // The output keeps every byte, while the callback splits only at \n and \r\n; \v and \f
        // stay inside the last line, which is handed over at the end although no newline follows
        // it.
        QCOMPARE(result.output, QStringLiteral("a\nb\r\nc\vd\fe"));
        // QTRY_COMPARE keeps running the event loop, so lines that arrive after waitFor has
        // returned still count.
        QTRY_COMPARE(*lines, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c\vd\fe")}));
    }

    void lineCallbackWaitsForTheEndOfALine()
    {
        // A line written in two pieces reaches the callback whole; so does a
        // character split between two reads.
        auto lines = std::make_shared<QStringList>();
        QCoro::waitFor(run(std::make_shared<ProcessHolder>(), QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"), QStringLiteral("printf 'ab\\303'; sleep 0.3; printf '\\244cd\\nef'")}, {}, true,
                           [lines](QString line) { *lines << line; }));
        // The two bytes of ä are printed on either side of the sleep, yet the callback gets abäcd
        // whole.
        QTRY_COMPARE(*lines, QStringList({QStringLiteral("abäcd"), QStringLiteral("ef")}));
    }

    void tokenRefusesTerminatesAndCancelsAfterTheRun()
    {
        // Before the run: nothing is launched.
        auto before = CancelToken::make();
        before->cancel();
        // The process id keeps the marker name apart from other test processes.
        auto marker = QDir::temp().filePath(QStringLiteral("tessro-token-%1").arg(QCoreApplication::applicationPid()));
        QFile::remove(marker);
        const QStringList touch{QStringLiteral("-c"), QStringLiteral("touch '%1'").arg(marker)};
        // The marker missing afterwards shows that sh never ran.
        QVERIFY(QCoro::waitFor(outcomeOf(run(before, QStringLiteral("/bin/sh"), touch))).cancelled);
        QVERIFY(!QFileInfo::exists(marker));

        // During the run: the program is ended and the run counts as cancelled
        // (the program never ends by itself: the run returns only once it was ended).
        auto during = CancelToken::make();
        QTimer::singleShot(100, [during] { during->cancel(); });
        QVERIFY(QCoro::waitFor(outcomeOf(run(during, QStringLiteral("/bin/sleep"), {QStringLiteral("infinity")}))).cancelled);

        // At the end of the run: a program that ended well still counts as cancelled.
        const QStringList echo{QStringLiteral("-c"), QStringLiteral("echo x")};
        auto late = CancelToken::make();
        QVERIFY(QCoro::waitFor(outcomeOf(run(late, QStringLiteral("/bin/sh"), echo, {}, true,
                                             [late](QString) { late->cancel(); })))
                    .cancelled);
        QFile::remove(marker);
    }

    void byteSizes_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0 MB";
        // Units are decimal and whole megabytes are rounded: 1'500'000 is 1.5 MB, shown as 2 MB.
        QTest::newRow("rounded megabytes") << 1'500'000.0 << "2 MB";
        QTest::newRow("just below a gigabyte") << 999'400'000.0 << "999 MB";
        // From a gigabyte on, one decimal follows a comma: 1'240'000'000 is 1.24 GB, shown as 1,2
        // GB.
        QTest::newRow("gigabytes") << 1'240'000'000.0 << "1,2 GB";
        QTest::newRow("large") << 12'345'000'000.0 << "12,3 GB";
    }
    void byteSizes()
    {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(byteSizeText(bytes), text);
    }

    void uvArchiveForTheProcessor()
    {
        const QString base = QStringLiteral("https://github.com/astral-sh/uv/releases/latest/download/");
        QCOMPARE(uvArchiveURL(QStringLiteral("x86_64")).toString(), base + QStringLiteral("uv-x86_64-unknown-linux-gnu.tar.gz"));
        // The arm64 name is written as aarch64 in the archive name.
        QCOMPARE(uvArchiveURL(QStringLiteral("arm64")).toString(), base + QStringLiteral("uv-aarch64-unknown-linux-gnu.tar.gz"));
    }

    void cancelBeforeStartLaunchesNothing()
    {
        auto holder = std::make_shared<ProcessHolder>();
        holder->cancel();
        QVERIFY(runSync(holder, QStringLiteral("/bin/true"), {}, true).cancelled);
    }

    void cancelTerminatesRunningChild()
    {
        auto holder = std::make_shared<ProcessHolder>();
        // Unlike a CancelToken, cancelling a ProcessHolder during the run ends in a SetupError
        // that carries the signal's status and not in Cancelled.
        QTimer::singleShot(100, [holder] { holder->cancel(); });
        // Ended by SIGTERM: a program that never ends by itself.
        QCOMPARE(runSync(holder, QStringLiteral("/bin/sleep"), {QStringLiteral("infinity")}, true).error.left(21),
                 QStringLiteral("sleep scheiterte (15)"));
    }
};

TESSRO_TEST_MAIN(TestSetupProcess)
} // namespace tst_SetupTools
#include "tst_SetupTools.moc"
