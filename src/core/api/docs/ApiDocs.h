#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// The service's documentation: the OpenAPI 3 document of GET /openapi.json
// and the HTML page of GET /docs. This is the least the dispatcher needs: the
// routes, bearer security and the server address; the endpoint catalogue
// with parameters and examples fills them in later.
namespace ApiDocs {

// The OpenAPI 3 document for the base URL (servers, bearer security, paths).
nlohmann::ordered_json openAPI(const QString &baseURL);
// The HTML documentation page for the base URL.
QString html(const QString &baseURL);

} // namespace ApiDocs
