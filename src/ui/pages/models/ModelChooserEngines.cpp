// The chooser's questions about engines and files, and the loads its rows
// start, answered by the shared engine control and the files on disk.
#include "ui/pages/models/ModelChooserModel.h"

#include "core/engines/control/EngineControl.h"
#include "core/installs/TextEngineInstall.h"

#include <QDesktopServices>

ModelChooserModel::Facts ModelChooserModel::engineFacts()
{
    Facts facts;
    facts.hasModel = [](const QString &id, const Engine &engine) { return EngineControl::shared().hasModel(id, engine); };
    facts.isInstalled = [](const Engine &engine) { return EngineControl::isInstalled(engine); };
    facts.textEngineHas = [](const QString &repo) {
        return HubModel::isRepositoryID(repo) && TextEngineInstall::hasModel(repo);
    };
    facts.isDownloaded = [](const CatalogModel &model) { return CatalogModel::isDownloaded(model); };
    return facts;
}

ModelChooserModel::Actions ModelChooserModel::engineActions()
{
    Actions actions;
    // The loads are not awaited here: they go on in the engine control after the sheet closes.
    actions.installCatalogModel = [](const CatalogModel &model) { EngineControl::shared().installCatalogModel(model); };
    actions.pullModel = [](const QString &name, const Engine &engine) { EngineControl::shared().downloadModel(name, engine); };
    actions.downloadCatalogModel = [](const QString &repo, const Engine &engine) {
        EngineControl::shared().downloadCatalogModel(repo, engine);
    };
    actions.openUrl = [](const QUrl &page) { QDesktopServices::openUrl(page); };
    return actions;
}
