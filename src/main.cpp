#include "platform/UserDefaults.h"
#include "service/HttpServer.h"

#include <QApplication>
#include <QSysInfo>
#include <cstdio>

namespace {

// Every request gets a JSON 404 until the API dispatcher answers them.
QCoro::Task<HttpResponse> answerUnknown(HttpRequest request)
{
    co_return HttpResponse::jsonError(QStringLiteral("Unbekannte Adresse: ") + request.path, 404);
}

} // namespace

int main(int argc, char *argv[])
{
    // Without a display the application still runs, on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessro"));
    QApplication::setQuitOnLastWindowClosed(false);

    const qint64 configured = UserDefaults::integerOr(QStringLiteral("server.port"), 1235);
    const quint16 port = configured >= 1 && configured <= 65535 ? quint16(configured) : 1235;
    HttpServer server(&answerUnknown);
    server.onEvent = [](const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    BonjourService service{QSysInfo::machineHostName(), QStringLiteral("_tessro._tcp"), {}};
    if (const auto error = server.start(port, false, service))
        std::fprintf(stderr, "Dienst: Start auf Port %u fehlgeschlagen: %s\n", unsigned(port), qPrintable(*error));
    return app.exec();
}
