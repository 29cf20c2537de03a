#pragma once

// Driving the real binary's window through TESSRO_UI_SCRIPT.

#include "TessroProcess.h"
#include "TestEnv.h"
#include "VirtualDisplay.h"

#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtTest>
#include <functional>

namespace UiScriptRun {

// The switches that point every address Tessro fetches from outside (downloads,
// the model hub, release lists, recommendations) elsewhere; tests point them at
// a local server that has nothing.
inline const char *const outsideSwitches[] = {"TESSRO_UV_DOWNLOAD_URL",     "TESSRO_FLUX_DOWNLOAD_URL",
                                              "TESSRO_MODEL_HUB",           "TESSRO_GITHUB_API",
                                              "TESSRO_RECOMMENDATIONS_URL", "TESSRO_LMSTUDIO_DOWNLOAD_URL",
                                              "TESSRO_OLLAMA_DOWNLOAD_URL"};

// Points every switch of outsideSwitches at `url`, or takes them all back.
inline void pointOutsideAt(const QString &url)
{
    for (const char *name : outsideSwitches)
        qputenv(name, url.toUtf8());
}
inline void clearOutside()
{
    for (const char *name : outsideSwitches)
        qunsetenv(name);
}

// Runs the binary with the steps as its script until the script ends; the
// test fails when a step cannot be done. `meanwhile` runs once the binary
// answers on its port (to send it requests while the script waits for them).
// With a `display` the window shows on that X display (with its window
// manager) in place of the offscreen one.
inline void run(const TestEnv &env, quint16 port, const QStringList &steps, int timeoutMs = 150000,
                const std::function<void()> &meanwhile = {}, const VirtualDisplay *display = nullptr)
{
    QTemporaryFile script;
    QVERIFY(script.open());
    script.write(steps.join(u'\n').toUtf8());
    script.flush();
    qputenv("TESSRO_UI_SCRIPT", script.fileName().toUtf8());
    TessroProcess tessro(env);
    if (display)
        tessro.setEnvironment(display->environment(env.environment()));
    const bool started = tessro.start(port);
    qunsetenv("TESSRO_UI_SCRIPT");
    QVERIFY2(started, tessro.output().constData());
    if (meanwhile)
        meanwhile();
    auto finished = [&] {
        const QByteArray out = tessro.output();
        return out.contains("ui-script: end") || out.contains("ui-script: failed");
    };
    QTRY_VERIFY_WITH_TIMEOUT(finished(), timeoutMs);
    const QString out = QString::fromUtf8(tessro.output());
    // The step that failed and why come first: the message is cut after a while.
    QStringList failure;
    for (const QString &line : out.split(u'\n'))
        if (line.startsWith(QStringLiteral("ui-script: why")) || line.startsWith(QStringLiteral("ui-script: failed"))
            || line.startsWith(QStringLiteral("ui-script: shown")) || line.startsWith(QStringLiteral("ui-script: cut"))
            || line.startsWith(QStringLiteral("ui-script: contrast")))
            failure << line;
    QVERIFY2(out.contains(QStringLiteral("ui-script: end")), qPrintable(failure.join(u'\n') + u'\n' + out.right(3000)));
    for (const QString &step : steps)
        QVERIFY2(out.contains(QStringLiteral("ui-script: ") + step), qPrintable(step));
    QVERIFY(tessro.terminate());
}

} // namespace UiScriptRun
