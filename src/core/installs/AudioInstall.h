#pragma once

// What is on disk of the Python audio service: its environment, its model
// cache and the marks of its running process.

#include <QString>
#include <optional>

namespace AudioInstall {

// Whether the Python audio environment is ready: Python/bin/python is an
// executable file and some Python/lib/<version>/site-packages/mlx_audio exists.
bool isPackageInstalled();

// The folder of a model hub repository ("org/name") in the audio service's
// model cache: Models/hf/hub/models--org--name.
QString modelCacheFolder(const QString &repository);
// The first snapshot folder of a model hub repository in the audio service's
// model cache (Models/hf/hub/models--org--name/snapshots/<rev>) that holds a
// config.json; nullopt when there is none.
std::optional<QString> modelIsDownloaded(const QString &repository);

// The service's port on 127.0.0.1: 1236 (TESSRO_AUDIO_PORT replaces it).
int port();

// What the service's command line holds, and the file with its process id.
QString commandPattern();
QString pidFilePath();

} // namespace AudioInstall
