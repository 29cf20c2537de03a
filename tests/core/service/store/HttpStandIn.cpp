// Linked only while the HTTP server's sources are not in this tree: the least
// the store's tests need of HttpServer and HttpResponse.
#include "service/HttpResponse.h"
#include "service/HttpServer.h"

#include <nlohmann/json.hpp>

// The private part is empty and d stays null; the handler passed to the constructor is not kept,
// so this server never answers a request.
class HttpServer::Private {};
HttpServer::HttpServer(Handler, QObject *parent) : QObject(parent), d(nullptr) {}
HttpServer::~HttpServer() = default;
// start reports no error by returning nullopt without listening, and port then reads 0 whatever
// port was asked for.
std::optional<QString> HttpServer::start(quint16, bool, std::optional<BonjourService>) { return std::nullopt; }
void HttpServer::stop() {}
quint16 HttpServer::port() const { return 0; }

// Builds a body shaped as an error object holding a message and a type, with the given status;
// ordered_json keeps message before type in the dumped text.
HttpResponse HttpResponse::jsonError(const QString &message, int status)
{
    nlohmann::ordered_json body;
    body["error"]["message"] = message.toStdString();
    body["error"]["type"] = "tessro_error";
    HttpResponse r;
    r.status = status;
    r.contentType = QStringLiteral("application/json");
    r.body = QByteArray::fromStdString(body.dump());
    return r;
}

std::optional<QString> errorMessageFromJSON(const QByteArray &bytes)
{
    // With exceptions off, malformed bytes parse to a discarded value, which is not an object, so
    // bad input returns nullopt instead of throwing.
    auto j = nlohmann::ordered_json::parse(bytes.toStdString(), nullptr, false);
    // Only a message nested under an error object counts, so a body written by jsonError reads
    // back to its message.
    if (j.is_object() && j.contains("error") && j["error"].is_object() && j["error"].contains("message"))
        return QString::fromStdString(j["error"]["message"].get<std::string>());
    return std::nullopt;
}

#include "service/StreamWriter.h"
// The stream writer holds no state here; construction only sets the parent.
StreamWriter::StreamWriter(QObject *parent) : QObject(parent) {}
StreamWriter::~StreamWriter() = default;
