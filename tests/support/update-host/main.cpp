// tessro-update-host --bundle <AppDir> --product <code> [--server <url>] [--key <base64 DER>]
//
// Hosts one UpdateManager as an application would. Writes one JSON line at
// start and after every change of the kit's state, {"window": title}
// whenever the kit shows its window, and {"wait": ms} and {"waited": ms}
// around each pause the kit takes. Reads commands, one per line:
// check, show, install, cancel, automatic on|off, quit.

#include "core/kit/AppDir.h"
#include "core/kit/UpdateManager.h"
#include "ui/kit/UpdateWindow.h"

#include <QApplication>
#include <QSocketNotifier>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <unistd.h>

namespace {

using json = nlohmann::ordered_json;

// Each line is flushed at once, so a test reading the pipe sees it as soon as it is written rather
// than when the buffer fills or the program ends.
void emitLine(const json &line)
{
    const std::string text = line.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Every listed Kind has its own name; a value outside them is reported as "idle".
const char *stateName(UpdateManager::State::Kind kind)
{
    switch (kind) {
    case UpdateManager::State::idle: return "idle";
    case UpdateManager::State::checking: return "checking";
    case UpdateManager::State::upToDate: return "upToDate";
    case UpdateManager::State::available: return "available";
    case UpdateManager::State::downloading: return "downloading";
    case UpdateManager::State::installing: return "installing";
    case UpdateManager::State::failed: return "failed";
    }
    return "idle";
}

// "fraction" appears only while downloading and "text" only on failure. "available" and
// "lastCheck" are written as null when absent, so those keys are on every line. The last check is
// given in UTC as ISO text with milliseconds.
json stateLine(const UpdateManager &manager)
{
    const auto state = manager.state();
    json line{{"state", stateName(state.kind)}};
    if (state.kind == UpdateManager::State::downloading)
        line["fraction"] = state.fraction;
    if (state.kind == UpdateManager::State::failed)
        line["text"] = state.text.toStdString();
    line["available"] = manager.available() ? json(manager.available()->versionText().toStdString()) : json(nullptr);
    line["lastCheck"] = manager.lastCheck()
                            ? json(manager.lastCheck()->toUTC().toString(Qt::ISODateWithMs).toStdString())
                            : json(nullptr);
    line["automaticChecks"] = manager.automaticChecks();
    return line;
}

// The kit's own pause, told before and after.
QCoro::Task<> toldWait(std::function<QCoro::Task<>(qint64)> wait, qint64 ms)
{
    // The "wait" line goes out before the real pause starts and "waited" goes out after it
    // resumes, so a test sees both the start and the end of each pause.
    emitLine(json{{"wait", ms}});
    co_await wait(ms);
    emitLine(json{{"waited", ms}});
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Closing the update window must not end the host; it ends only on "quit" or at the end of its
    // input.
    app.setQuitOnLastWindowClosed(false);
    QString bundlePath, product, server, key;
    bool hasKey = false;
    const QStringList args = app.arguments();
    // Arguments are taken in flag/value pairs starting at index 1. An unknown flag skips its
    // value, and a lone flag at the end is ignored. For example, "--bundle A --x y --product p"
    // sets the bundle to A and the product to p.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--bundle"))
            bundlePath = args[i + 1];
        else if (args[i] == QLatin1String("--product"))
            product = args[i + 1];
        else if (args[i] == QLatin1String("--server"))
            server = args[i + 1];
        else if (args[i] == QLatin1String("--key")) {
            key = args[i + 1];
            // Tracked on its own so that an explicit empty --key is used as given instead of
            // falling back to the default key.
            hasKey = true;
        }
    }
    const auto bundle = AppDir::read(bundlePath);
    // Exits with 2 when no bundle could be read or no product was named.
    if (!bundle || product.isEmpty()) {
        std::fprintf(stderr, "usage: tessro-update-host --bundle <AppDir> --product <code> [--server <url>] [--key <base64>]\n");
        return 2;
    }

    const ProductConfiguration configuration(VelmApp::tessro, product,
                                             server.isEmpty() ? ProductConfiguration::defaultServer() : QUrl(server),
                                             hasKey ? key : ProductConfiguration::defaultPublicKey());
    UpdateManager::Hooks hooks = UpdateManager::defaultHooks();
    // The lambda captures a copy of the original wait, so the wrapper calls the kit's own pause
    // rather than itself.
    hooks.wait = [wait = hooks.wait](qint64 ms) { return toldWait(wait, ms); };
    UpdateManager manager(configuration, *bundle, hooks);
    // The window is shown before its title line is written, so by the time a test reads the line
    // the window already exists.
    QObject::connect(&manager, &UpdateManager::windowRequested, &app, [&manager] {
        UpdateWindow::show(manager);
        emitLine(json{{"window", UpdateWindow::title(manager).toStdString()}});
    });

    std::string last;
    // Serialises the current state and compares it with the last line written. A change signal
    // that alters none of the reported fields therefore writes nothing.
    auto report = [&manager, &last] {
        const std::string line = stateLine(manager).dump();
        if (line == last)
            return;
        last = line;
        emitLine(stateLine(manager));
    };
    QObject::connect(&manager, &UpdateManager::changed, &app, report);
    // Writes the starting state once, before any change signal can arrive.
    report();

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        // Reads whatever is available, up to 4096 bytes; a command may arrive split across several
        // reads.
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero or a negative count means end of input or an error. The notifier is disabled so it
        // stops firing, and the host quits.
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        // Partial lines accumulate in pending. Only complete lines are run; the rest is kept until
        // its newline arrives. For example, "check\nsho" runs check and keeps "sho".
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            // Each trimmed line must match a command exactly; anything else produces an "error"
            // line and the host keeps running.
            if (command == "check")
                manager.check(true);
            else if (command == "show")
                manager.showUpdates();
            else if (command == "install")
                manager.installUpdate();
            else if (command == "cancel")
                manager.cancelDownload();
            else if (command == "automatic on")
                manager.setAutomaticChecks(true);
            else if (command == "automatic off")
                manager.setAutomaticChecks(false);
            else if (command == "quit")
                QCoreApplication::quit();
            else
                emitLine(json{{"error", "unknown command"}});
        }
    });
    // Commands, state lines and the kit's own work all run from this event loop until quit() is
    // called.
    return app.exec();
}
