#pragma once

#include <QString>
#include <optional>

// What is on disk of a locally installed oMLX server.
namespace OMLXInstall {

// oMLX's base folder: the path in ~/Library/Application Support/oMLX/base-path
// when that file holds one, else ~/.omlx.
QString baseFolder();
// Where oMLX keeps its models: settings.json's model.model_dirs[0] (a list of
// texts with at least one entry), else model.model_dir, a leading "~" standing
// for the home folder; else <base folder>/models.
QString modelFolder();
// Whether <model folder>/<name>/config.json exists.
bool hasModel(const QString &name);
// The key of oMLX's admin API from settings.json in the base folder
// (auth.api_key); nullopt when missing, of another type or empty.
std::optional<QString> adminAPIKey();

} // namespace OMLXInstall
