#include "ui/app/PageTable.h"

#include "core/engines/control/EngineControl.h"
#include "core/service/JobStore.h"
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
    JobStore *store = pieces.store;
    switch (page) {
    case Page::text:
        return pieces.tester ? new TextOccasion(store, pieces.control, pieces.textSlots, pieces.tester, *pieces.workspace, *pieces.windowState,
                                               *pieces.modelChoices)
                             : new QWidget;
    case Page::image: return new ImageOccasion(store, pieces.control, *pieces.workspace, *pieces.windowState, *pieces.modelChoices,
                                 pieces.imageText);
    case Page::speech: return new SpeechOccasion(store, pieces.control, pieces.voicePreview, *pieces.workspace, *pieces.windowState, *pieces.modelChoices,
                                  pieces.audioText);
    case Page::music: return new MusicOccasion(store, pieces.control, *pieces.workspace, *pieces.windowState, *pieces.modelChoices, pieces.audioText);
    case Page::monitor: return new MonitorPage(pieces.monitor, store, pieces.textSlots);
    case Page::engines:
        // An engine's detail searches the model hub through the models room's chooser.
        return new EnginesPage(pieces.control,
                               [sources = chooserSources(pieces)](QWidget *over) { ModelChooser::open(false, over, sources); });
    case Page::setup: {
        // "Einrichtungsassistent": the wizard without onboarding, made anew on every visit.
        const QPointer<JobStore> held(store);
        const QPointer<ServiceHost> server(pieces.host);
        Recommendations *recommendations = pieces.recommendations;
        SetupRunner *runner = pieces.runner;
        EngineControl *control = pieces.control;
        EngineUpdates *updates = pieces.updates;
        SetupManager *setup = pieces.setup;
        WindowState *windowState = pieces.windowState;
        auto *made = new PageHost([held, server, runner, control, updates, recommendations, setup, windowState](QWidget *parent) -> QWidget * {
            return new SetupWizard(false, {}, held, server, runner, control, updates, recommendations, setup, windowState, parent);
        });
        made->setObjectName(QStringLiteral("setupHost"));
        return made;
    }
    case Page::roles:
    case Page::generator:
    case Page::apps:
    case Page::log:
    case Page::service: return AdminPages::make(page, store, pieces.requestLog, pieces.engines, pieces.host, pieces.control);
    }
    return nullptr;
}

QWidget *panel(SidePanel panel, const PagePieces &pieces)
{
    switch (panel) {
    case SidePanel::monitor:
        return new MonitorPanel(pieces.monitor, pieces.store, pieces.textSlots, pieces.engines, pieces.host);
    case SidePanel::api: return new ApiPanel(pieces.requestLog, *pieces.workspace);
    case SidePanel::orders:
    case SidePanel::none: return nullptr;
    }
    return nullptr;
}

QWidget *wizard(std::function<void()> close, const PagePieces &pieces)
{
    return new SetupWizard(true, std::move(close), pieces.store, pieces.host, pieces.runner, pieces.control, pieces.updates,
                           pieces.recommendations, pieces.setup, pieces.windowState);
}

ModelChooserModel::Sources chooserSources(const PagePieces &pieces)
{
    return {pieces.recommendations, pieces.setup, pieces.runner, pieces.control};
}

} // namespace PageTable
