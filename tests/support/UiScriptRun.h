#pragma once

// Driving the real binary's window through TESSRO_UI_SCRIPT.

#include "TessroProcess.h"
#include "TestEnv.h"

#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtTest>

namespace UiScriptRun {

// The switches that point every address Tessro fetches from outside (downloads,
// the model hub, release lists, recommendations) elsewhere; tests point them at
// a local server that has nothing.
inline const char *const outsideSwitches[] = {"TESSRO_UV_DOWNLOAD_URL",     "TESSRO_FLUX_DOWNLOAD_URL",
                                              "TESSRO_MODEL_HUB",           "TESSRO_GITHUB_API",
                                              "TESSRO_RECOMMENDATIONS_URL", "TESSRO_LMSTUDIO_DOWNLOAD_URL",
                                              "TESSRO_OLLAMA_DOWNLOAD_URL"};

// Runs the binary with the steps as its script until the script ends; the
// test fails when a step cannot be done.
inline void run(const TestEnv &env, quint16 port, const QStringList &steps, int timeoutMs = 150000)
{
    QTemporaryFile script;
    QVERIFY(script.open());
    script.write(steps.join(u'\n').toUtf8());
    script.flush();
    qputenv("TESSRO_UI_SCRIPT", script.fileName().toUtf8());
    TessroProcess tessro(env);
    const bool started = tessro.start(port);
    qunsetenv("TESSRO_UI_SCRIPT");
    QVERIFY2(started, tessro.output().constData());
    auto finished = [&] {
        const QByteArray out = tessro.output();
        return out.contains("ui-script: end") || out.contains("ui-script: failed");
    };
    QTRY_VERIFY_WITH_TIMEOUT(finished(), timeoutMs);
    const QString out = QString::fromUtf8(tessro.output());
    // The failed step and what the look checks found come first: a long output is cut.
    const QStringList findings = out.split(u'\n').filter(
        QRegularExpression(QStringLiteral("^ui-script: (failed|cut|shown|contrast) ")));
    QVERIFY2(out.contains(QStringLiteral("ui-script: end")), qPrintable(findings.join(u'\n') + u'\n' + out.right(3000)));
    for (const QString &step : steps)
        QVERIFY2(out.contains(QStringLiteral("ui-script: ") + step), qPrintable(step));
    QVERIFY(tessro.terminate());
}

} // namespace UiScriptRun
