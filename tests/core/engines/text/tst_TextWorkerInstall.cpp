// Installing the built-in text engine with a recording stand-in for uv.
#include "TestEnv.h"
#include "core/engines/text/TextWorker.h"
#include "core/platform/CancelToken.h"
#include "core/platform/SetupTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include "TestPrograms.h"

namespace tst_TextWorkerInstall {

namespace {

// Records its arguments; "venv" makes the environment's python, "pip sync"
// makes the engine program unless UV_NO_OMLX is set.
const QByteArray fakeUV = "#!/bin/sh\n"
                          "echo \"$*\" >> \"$UV_RECORD\"\n"
                          "if [ \"$1\" = venv ]; then mkdir -p \"$5/bin\"; printf '#!/bin/sh\\n' > \"$5/bin/python\"; chmod +x \"$5/bin/python\"; fi\n"
                          "if [ \"$1\" = pip ] && [ -n \"$UV_SLOW\" ]; then exec sleep infinity; fi\n"
                          "if [ \"$1\" = pip ] && [ -z \"$UV_NO_OMLX\" ]; then d=$(dirname \"$5\"); printf '#!/bin/sh\\n' > \"$d/omlx\"; chmod +x \"$d/omlx\"; fi\n";

// Result of one install. error stays empty unless a SetupError was thrown, cancelled is set when
// the install ends with Cancelled, and progress holds one "fraction text" entry per report.
struct Outcome {
    QString error;
    QStringList progress;
    bool cancelled = false;
};

// Runs TextWorker::install and records its progress and outcome instead of throwing, so tests can
// compare plain values. Without a token, the install cannot be cancelled from outside.
QCoro::Task<Outcome> install(std::shared_ptr<CancelToken> cancellation = {})
{
    Outcome outcome;
    try {
        // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
        auto installing = TextWorker::install([&outcome](std::optional<double> fraction, QString text) {
            // A report without a fraction is recorded as -1, so such a report still shows in the
            // compared strings.
            outcome.progress << QString::number(fraction.value_or(-1)) + QLatin1Char(' ') + text;
        }, cancellation);
        co_await std::move(installing);
    } catch (const SetupTools::SetupError &error) {
        outcome.error = error.text();
    } catch (const SetupTools::Cancelled &) {
        outcome.cancelled = true;
    }
    co_return outcome;
}

}  // namespace

class TestTextWorkerInstall : public QObject {
    Q_OBJECT
private slots:
    // Before every test, writes the scripted uv to the data folder's Tools/uv with owner execute
    // permission, writes a package list with one pinned package, and points the worker at that
    // list. UV_RECORD names the log where the script appends each uv call, and both behaviour
    // switches start out cleared.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        const QString uv = m_env->dataFolder() + QStringLiteral("/Tools/uv");
        QDir().mkpath(QFileInfo(uv).path());
        QFile file(uv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fakeUV);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_packages = m_env->root() + QStringLiteral("/text-engine.txt");
        QFile list(m_packages);
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("omlx==0.7.0\n");
        qputenv("TESSRO_TEXT_ENGINE_PACKAGES", m_packages.toUtf8());
        qputenv("UV_RECORD", (m_env->root() + QStringLiteral("/uv.log")).toUtf8());
        qunsetenv("UV_NO_OMLX");
        qunsetenv("UV_SLOW");
    }
    // UV_RECORD is not unset here because init sets it again for every test.
    void cleanup()
    {
        qunsetenv("TESSRO_TEXT_ENGINE_PACKAGES");
        m_env.reset();
    }

    // A fresh install reports two steps, at 0.1 and 0.3, and calls uv twice: venv to create the
    // environment, then pip sync with that environment's python and the package list. On the
    // second install the environment exists, so there is a single report and a single sync.
    void freshInstallMakesEnvironmentThenSyncs()
    {
        const Outcome outcome = QCoro::waitFor(install());
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.progress, QStringList({QStringLiteral("0.1 Python 3.12.14 wird eingerichtet …"),
                                                QStringLiteral("0.3 oMLX 0.7.0 wird installiert (rund 1 GB) …")}));
        const QString venv = m_env->dataFolder() + QStringLiteral("/Engines/Text/.venv");
        QCOMPARE(runs(), QStringList({QStringLiteral("venv -q --python 3.12.14 ") + venv,
                                      QStringLiteral("pip sync -q --python ") + venv + QStringLiteral("/bin/python ") + m_packages}));
        QVERIFY(TextEngineInstall::isInstalled());
        // Again: the environment is reused, only the sync runs.
        QFile::remove(m_env->root() + QStringLiteral("/uv.log"));
        const Outcome again = QCoro::waitFor(install());
        QCOMPARE(again.progress.size(), 1);
        QCOMPARE(runs().size(), 1);
    }

    // With UV_NO_OMLX set, the sync succeeds but writes no engine program, and the install fails
    // because the program is missing afterwards.
    void syncWithoutProgramFails()
    {
        qputenv("UV_NO_OMLX", "1");
        QCOMPARE(QCoro::waitFor(install()).error, QStringLiteral("oMLX ließ sich nicht installieren."));
    }

    // UV_SLOW makes the pip call sleep forever. The timer cancels once two uv calls are recorded,
    // meaning venv has finished and the sync has begun, so cancellation must end the running uv
    // for the install to return.
    void cancelDuringSyncEndsUVAndALaterInstallResumes()
    {
        qputenv("UV_SLOW", "1");
        auto cancellation = CancelToken::make();
        QTimer poll;  // cancels once the sync has started
        connect(&poll, &QTimer::timeout, this, [this, cancellation] {
            if (runs().size() == 2)
                cancellation->cancel();
        });
        poll.start(20);
        // uv never ends by itself: the install returns only once uv was ended.
        const Outcome cancelled = QCoro::waitFor(install(cancellation));
        QVERIFY(cancelled.cancelled);
        QCOMPARE(cancelled.error, QString());
        QVERIFY(!TextEngineInstall::isInstalled());
        // A cancelled install starts nothing more.
        QFile::remove(m_env->root() + QStringLiteral("/uv.log"));
        // The token stays cancelled, so installing again with it is cancelled before any uv call.
        QVERIFY(QCoro::waitFor(install(cancellation)).cancelled);
        QVERIFY(runs().isEmpty());
        // A new install reuses the environment: only the sync runs.
        qunsetenv("UV_SLOW");
        const Outcome again = QCoro::waitFor(install());
        QCOMPARE(again.error, QString());
        QCOMPARE(runs().size(), 1);
        QVERIFY(runs().first().startsWith(QLatin1String("pip sync")));
        QVERIFY(TextEngineInstall::isInstalled());
    }

    // The package list is checked before anything else: no progress report, no uv call and no
    // environment folder.
    void missingPackageListFailsFirst()
    {
        qputenv("TESSRO_TEXT_ENGINE_PACKAGES", "/nirgends/text-engine.txt");
        const Outcome outcome = QCoro::waitFor(install());
        QCOMPARE(outcome.error, QStringLiteral("In Tessro fehlt die Paketliste von Tessro Text."));
        QVERIFY(outcome.progress.isEmpty());
        QVERIFY(runs().isEmpty());
        QVERIFY(!QFileInfo::exists(m_env->dataFolder() + QStringLiteral("/Engines/Text/.venv")));
    }

private:
    // Each uv call is one line of the log. A missing log means no calls, and empty lines are
    // dropped.
    QStringList runs() const
    {
        QFile f(m_env->root() + QStringLiteral("/uv.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    std::unique_ptr<TestEnv> m_env;
    QString m_packages;
};

TESSRO_TEST_MAIN(TestTextWorkerInstall)
} // namespace tst_TextWorkerInstall
#include "tst_TextWorkerInstall.moc"
