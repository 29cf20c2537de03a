#pragma once

#include "core/config/Occasion.h"

#include <QList>
#include <QString>

struct Role;

// Example requests that teach a client application how to call the service.
namespace UsageExamples {

// A label and a request: "POST ", base address and path, one line break, a JSON body.
struct Example {
    QString label;
    QString text;
};

// The six task requests of the Service page, for the base address.
QList<Example> service(const QString &baseURL);
// The request as the example box shows it: the line
// "Authorization: Bearer <Schlüssel der Anwendung>" after its first line.
QString withAuthorization(const QString &text);

// The end of an example body for an occasion's kind, after its "model" pair.
QString bodyTail(Occasion occasion);
// The request that uses the occasion by its name.
QString roleRequest(const Role &role, const QString &baseURL);

} // namespace UsageExamples
