// The chooser's questions about engines and files, and the loads its rows
// start, answered by the engine control handed in and the files on disk.
#include "ui/pages/models/ModelChooserModel.h"

#include "core/engines/control/EngineControl.h"
#include "core/installs/TextEngineInstall.h"

#include <QDesktopServices>

ModelChooserModel::Facts ModelChooserModel::engineFacts(EngineControl *control)
{
    Facts facts;
    facts.hasModel = [control](const QString &id, const Engine &engine) { return control->hasModel(id, engine); };
    facts.isInstalled = [](const Engine &engine) { return EngineControl::isInstalled(engine); };
    facts.textEngineHas = [](const QString &repo) {
        return HubModel::isRepositoryID(repo) && TextEngineInstall::hasModel(repo);
    };
    facts.isDownloaded = [](const CatalogModel &model) { return CatalogModel::isDownloaded(model); };
    return facts;
}

ModelChooserModel::Actions ModelChooserModel::engineActions(EngineControl *control)
{
    Actions actions;
    // The loads are not awaited here: they go on in the engine control after the sheet closes.
    actions.installCatalogModel = [control](const CatalogModel &model) { control->installCatalogModel(model); };
    actions.pullModel = [control](const QString &name, const Engine &engine) { control->downloadModel(name, engine); };
    actions.downloadCatalogModel = [control](const QString &repo, const Engine &engine) {
        control->downloadCatalogModel(repo, engine);
    };
    actions.openUrl = [](const QUrl &page) { QDesktopServices::openUrl(page); };
    return actions;
}
