#pragma once

#include "ui/widgets/Page.h"

class EngineControl;
class JobActions;
class LocalEngines;
class RequestLog;
class ServiceHost;
class QWidget;

// The five administration pages for the window frame: each is made anew
// whenever the window shows it and dropped when it leaves the view.
namespace AdminPages {

// The host of the page, or null for a page that is not an administration
// page. The log pages read the request log, the service page the store, the
// local engines and the host, the roles page engine control.
QWidget *make(Page page, JobActions *store, RequestLog *log, LocalEngines *engines, ServiceHost *host,
              EngineControl *control);

} // namespace AdminPages
