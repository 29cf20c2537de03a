#pragma once

#include <QPointer>

class LocalEngines;
class RequestLog;
class TextSlots;

// The service's pieces beside the store, as their owner (the application
// core) hands them to whoever serves requests: the request log, the text
// slots and the local engines. The engines outlive the store, so they are
// there while the store a request is served with is.
struct ServicePieces {
    QPointer<RequestLog> requestLog;
    QPointer<TextSlots> textSlots;
    LocalEngines *localEngines = nullptr;
};
