#pragma once

// Test clients written for Node.js with packages of the npm registry (the
// official OpenAI package), run beside fakes that answer from this thread.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <optional>

namespace NodeClient {

// The node program, after the folder's packages are installed (`npm install`
// when `package` is not there yet); otherwise why the client cannot run.
struct Ready {
    QString node;
    std::optional<QString> skip;
};

inline Ready prepare(const QString &folder, const QString &package)
{
    const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (npm.isEmpty() || node.isEmpty())
        return {{}, QStringLiteral("node and npm are not installed")};
    if (!QFileInfo::exists(folder + QStringLiteral("/node_modules/") + package + QStringLiteral("/package.json"))) {
        QProcess install;
        install.setWorkingDirectory(folder);
        install.start(npm, {QStringLiteral("install"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund")});
        if (!install.waitForFinished(180000) || install.exitCode() != 0)
            return {{}, QStringLiteral("npm could not install the %1 package (registry unreachable?): ").arg(package)
                            + QString::fromUtf8(install.readAllStandardError().right(300))};
    }
    return {node, std::nullopt};
}

// Runs a program to its end while this thread keeps serving; its exit code,
// -1 when it crashed or was killed after the time.
inline int runServing(QProcess &process, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace NodeClient
