// Installing the built-in text engine with a recording stand-in for uv.
#include "TestEnv.h"
#include "api/TextWorker.h"
#include "setup/SetupProcess.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Records its arguments; "venv" makes the environment's python, "pip sync"
// makes the engine program unless UV_NO_OMLX is set.
const QByteArray fakeUV = "#!/bin/sh\n"
                          "echo \"$*\" >> \"$UV_RECORD\"\n"
                          "if [ \"$1\" = venv ]; then mkdir -p \"$5/bin\"; printf '#!/bin/sh\\n' > \"$5/bin/python\"; chmod +x \"$5/bin/python\"; fi\n"
                          "if [ \"$1\" = pip ] && [ -z \"$UV_NO_OMLX\" ]; then d=$(dirname \"$5\"); printf '#!/bin/sh\\n' > \"$d/omlx\"; chmod +x \"$d/omlx\"; fi\n";

// Collects what one install run produced: the text of a caught setup error, which stays empty on
// success, and each progress report as one string.
struct Outcome {
    QString error;
    QStringList progress;
};

// Runs TextWorker::install to its end and turns the outcome into data. Only SetupTools::SetupError
// is caught, so any other exception still leaves the coroutine and fails the test.
QCoro::Task<Outcome> install()
{
    Outcome outcome;
    try {
        co_await TextWorker::install([&outcome](std::optional<double> fraction, QString text) {
            // Each report becomes the fraction, a space and the text, with -1 for a report that
            // has no fraction. For example, fraction 0.3 with text "x" gives "0.3 x".
            outcome.progress << QString::number(fraction.value_or(-1)) + QLatin1Char(' ') + text;
        });
    } catch (const SetupTools::SetupError &error) {
        outcome.error = error.text();
    }
    co_return outcome;
}

}  // namespace

class TestTextWorkerInstall : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Each test gets its own TestEnv. The fake uv is written to Tools/uv in that env's data
        // folder, which is where the install is expected to look for it.
        m_env = std::make_unique<TestEnv>();
        const QString uv = m_env->dataFolder() + QStringLiteral("/Tools/uv");
        QDir().mkpath(QFileInfo(uv).path());
        QFile file(uv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fakeUV);
        file.close();
        // Owner read, write and execute let the script be started as a program.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_packages = m_env->root() + QStringLiteral("/text-engine.txt");
        QFile list(m_packages);
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("omlx==0.7.0\n");
        // Points the install at the one-line package list. missingPackageListFailsFirst overrides
        // this with a path that does not exist.
        qputenv("TESSRO_TEXT_ENGINE_PACKAGES", m_packages.toUtf8());
        // The fake appends one line per run to this log, and runs() reads it back.
        qputenv("UV_RECORD", (m_env->root() + QStringLiteral("/uv.log")).toUtf8());
        // Cleared so that a value left by syncWithoutProgramFails cannot stop the fake from
        // creating the engine program.
        qunsetenv("UV_NO_OMLX");
    }
    void cleanup()
    {
        qunsetenv("TESSRO_TEXT_ENGINE_PACKAGES");
        m_env.reset();
    }

    void freshInstallMakesEnvironmentThenSyncs()
    {
        const Outcome outcome = QCoro::waitFor(install());
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.progress, QStringList({QStringLiteral("0.1 Python 3.12.14 wird eingerichtet …"),
                                                QStringLiteral("0.3 oMLX 0.7.0 wird installiert (rund 1 GB) …")}));
        const QString venv = m_env->dataFolder() + QStringLiteral("/Engines/Text/.venv");
        // Two log lines, in order: venv first, then pip sync with the environment's python and the
        // package list.
        QCOMPARE(runs(), QStringList({QStringLiteral("venv -q --python 3.12.14 ") + venv,
                                      QStringLiteral("pip sync -q --python ") + venv + QStringLiteral("/bin/python ") + m_packages}));
        QVERIFY(TextWorker::isInstalled());
        // Again: the environment is reused, only the sync runs.
        QFile::remove(m_env->root() + QStringLiteral("/uv.log"));
        const Outcome again = QCoro::waitFor(install());
        QCOMPARE(again.progress.size(), 1);
        QCOMPARE(runs().size(), 1);
    }

    void syncWithoutProgramFails()
    {
        qputenv("UV_NO_OMLX", "1");
        // The sync itself succeeds, but no program appears beside python, and install reports that
        // as its error.
        QCOMPARE(QCoro::waitFor(install()).error, QStringLiteral("oMLX ließ sich nicht installieren."));
    }

    void missingPackageListFailsFirst()
    {
        qputenv("TESSRO_TEXT_ENGINE_PACKAGES", "/nirgends/text-engine.txt");
        const Outcome outcome = QCoro::waitFor(install());
        QCOMPARE(outcome.error, QStringLiteral("In Tessro fehlt die Paketliste von Tessro Text."));
        QVERIFY(outcome.progress.isEmpty());
        // The package list is checked before anything else, so there is no progress, no uv call
        // and no environment folder.
        QVERIFY(runs().isEmpty());
        QVERIFY(!QFileInfo::exists(m_env->dataFolder() + QStringLiteral("/Engines/Text/.venv")));
    }

private:
    QStringList runs() const
    {
        QFile f(m_env->root() + QStringLiteral("/uv.log"));
        // No log means uv never ran, which gives an empty list.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the final newline, so each entry is one
        // recorded run.
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    std::unique_ptr<TestEnv> m_env;
    QString m_packages;
};

QTEST_MAIN(TestTextWorkerInstall)
#include "tst_TextWorkerInstall.moc"
