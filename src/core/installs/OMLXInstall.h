#pragma once

#include <QString>
#include <optional>

// What is on disk of a locally installed oMLX server.
namespace OMLXInstall {

// oMLX's base folder: the path in ~/Library/Application Support/oMLX/base-path
// when that file holds one, else ~/.omlx.
QString baseFolder();
// The key of oMLX's admin API from settings.json in the base folder
// (auth.api_key); nullopt when missing, of another type or empty.
std::optional<QString> adminAPIKey();

} // namespace OMLXInstall
