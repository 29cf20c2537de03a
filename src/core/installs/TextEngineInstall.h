#pragma once

// What is on disk of the built-in text engine: its program, access key,
// version and installed models.

#include <QString>
#include <QStringList>
#include <optional>

namespace TextEngineInstall {

// The engine's access key from Engines/Text/key; made ("tessro-" and 32
// lower-case hex digits) and stored (mode 0600) when missing or blank. A key
// made while the file cannot be written stays the key of this process.
QString apiKey();
// Whether Engines/Text/.venv/bin/omlx is an executable file.
bool isInstalled();
// The folders of the installed models under Models/Text: each entry not
// beginning with "." that holds a config.json, else each of its
// subfolders that holds one.
QStringList installedModelFolders();
// The last path component of each installed model folder, same order.
QStringList installedModelNames();
bool hasModel(const QString &name);
std::optional<QString> installedVersion();
QString repoFolderName(const QString &repositoryID);

// The engine's port on 127.0.0.1: TESSRO_TEXT_ENGINE_PORT when set to 1..65535, else 1239.
int port();
// Whether a command line is our engine's server ("omlx … serve", run from
// our data folder).
bool isEngineCommandLine(const QString &commandLine);

} // namespace TextEngineInstall
