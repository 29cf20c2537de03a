/*
 * Turns each page and side panel into a newly built widget, passing the shared pieces on. It also
 * builds the first-run wizard with its close callback. The engines page reaches the model chooser
 * through chooserSources.
 */
#include "ui/app/PageTable.h"

#include "core/engines/control/EngineControl.h"
#include "core/service/JobActions.h"
#include "core/service/ServiceHost.h"
#include "core/setup/SetupManager.h"
#include "ui/pages/admin/AdminPages.h"
#include "ui/pages/apidocs/ApiPanel.h"
#include "ui/pages/audio/MusicOccasion.h"
#include "ui/pages/audio/SpeechOccasion.h"
#include "ui/pages/engines/EnginesPage.h"
#include "ui/pages/image/ImageOccasion.h"
#include "ui/pages/models/ModelChooser.h"
#include "ui/pages/monitor/MonitorPage.h"
#include "ui/pages/monitor/MonitorPanel.h"
#include "ui/pages/text/TextOccasion.h"
#include "ui/setup/SetupWizard.h"
#include "ui/widgets/ApiCallDetail.h"
#include "ui/widgets/PageHost.h"

#include <QMessageBox>
#include <QPointer>

namespace PageTable {

QWidget *page(Page page, const PagePieces &pieces)
{
    switch (page) {
    // Without a tester, the text page is a blank widget.
    case Page::text: return pieces.tester ? new TextOccasion(pieces) : new QWidget;
    case Page::image: return new ImageOccasion(pieces);
    case Page::speech: return new SpeechOccasion(pieces);
    case Page::music: return new MusicOccasion(pieces);
    case Page::monitor: return new MonitorPage(pieces);
    case Page::engines:
        // An engine's detail searches the model hub through the models room's chooser.
        return new EnginesPage(pieces.control,
                               [sources = chooserSources(pieces)](QWidget *over) { ModelChooser::open(false, over, sources); });
    case Page::setup: {
        // "Einrichtungsassistent": the wizard without onboarding, made anew on every visit.
        const WindowPieces handed = pieces;
        const QPointer<JobActions> held(pieces.store);
        const QPointer<ServiceHost> server(pieces.host);
        auto *made = new PageHost([handed, held, server](QWidget *parent) -> QWidget * {
            WindowPieces live = handed;  // the store and the host while they live
            live.store = held;
            live.host = server;
            return new SetupWizard(false, {}, live, parent);
        });
        made->setObjectName(QStringLiteral("setupHost"));
        return made;
    }
    case Page::roles:
    case Page::generator:
    case Page::apps:
    case Page::log:
    case Page::service: return AdminPages::make(page, pieces);
    }
    // Reached only for a value outside the listed cases.
    return nullptr;
}

QWidget *panel(SidePanel panel, const PagePieces &pieces)
{
    switch (panel) {
    case SidePanel::monitor: return new MonitorPanel(pieces);
    case SidePanel::api: return new ApiPanel(pieces);
    case SidePanel::orders:
    // Neither the orders column nor none gets a widget from here.
    case SidePanel::none: return nullptr;
    }
    return nullptr;
}

QWidget *wizard(std::function<void()> close, const PagePieces &pieces)
{
    // Unlike the setup page's wizard, which passes false, this one passes true together with the
    // close callback.
    return new SetupWizard(true, std::move(close), pieces);
}

ModelChooserModel::Sources chooserSources(const PagePieces &pieces)
{
    // Gives the chooser's four sources in one place, for the engines page and any other caller.
    return {pieces.recommendations, pieces.setup, pieces.runner, pieces.control};
}

} // namespace PageTable
