/*
 * Turns an administration page identifier into a page host that holds a factory for the page
 * rather than the page itself. Each factory captures only what its page needs. The store, the
 * request log and the service host sit behind QPointers, so a page made later receives null
 * instead of a deleted object.
 */
#include "ui/pages/admin/AdminPages.h"

#include "core/engines/control/EngineControl.h"
#include "core/service/JobActions.h"
#include "core/service/RequestLog.h"
#include "core/service/ServiceHost.h"
#include "ui/pages/admin/AppsPage.h"
#include "ui/pages/admin/GeneratorPage.h"
#include "ui/pages/admin/LogPage.h"
#include "ui/pages/admin/RolesPage.h"
#include "ui/pages/admin/ServicePage.h"
#include "ui/widgets/PageHost.h"

#include <QPointer>

namespace AdminPages {

QWidget *make(Page page, const WindowPieces &pieces)
{
    const QPointer<JobActions> held(pieces.store);
    const QPointer<RequestLog> lines(pieces.requestLog);
    const QPointer<ServiceHost> server(pieces.host);
    EngineControl *control = pieces.control;
    PageHost::Factory factory;
    switch (page) {
    case Page::apps: factory = [lines](QWidget *parent) { return new AppsPage(lines, parent); }; break;
    case Page::log: factory = [lines](QWidget *parent) { return new LogPage(lines, nullptr, parent); }; break;
    case Page::service:
        // The pieces are copied into the factory, and each call swaps in the guarded store and
        // host before building the service page.
        factory = [pieces, held, server](QWidget *parent) {
            WindowPieces live = pieces;  // the store and the host while they live
            live.store = held;
            live.host = server;
            return new ServicePage(live, parent);
        };
        break;
    case Page::roles: factory = [control](QWidget *parent) { return new RolesPage(control, parent); }; break;
    case Page::generator: factory = [control](QWidget *parent) { return new GeneratorPage(control, parent); }; break;
    // No host is made for a page outside the five administration pages.
    default: return nullptr;
    }
    // The host is made without a parent, so the caller takes ownership.
    auto *made = new PageHost(std::move(factory));
    made->setObjectName(Pages::rawValue(page) + QStringLiteral("Host"));
    return made;
}

} // namespace AdminPages
