#pragma once

#include "core/net/HttpResponse.h"

#include <QString>
#include <optional>

// GET /files/<name>: result files from the image folder (png) and the audio
// folder (mp3, wav, flac, opus).
namespace FileRoute {

// The decoded, checked relative name (1 to 4 parts of letters, marks, digits,
// "-", "_", ".", " "; no part empty or beginning with "."; an allowed
// extension); nullopt when refused.
std::optional<QString> checkedName(const QString &rest);

// The file `name` (already checked) inside `folder`, resolved with every link
// followed; nullopt unless it is a regular file that lies inside the folder's
// own resolved path.
std::optional<QString> resolveInside(const QString &folder, const QString &name);

// The answer for the path text after "/files/", with the two output folders.
HttpResponse serve(const QString &rest, const QString &imageFolder, const QString &audioFolder);

} // namespace FileRoute

// The file route with the folders of the settings.
HttpResponse serveFileRoute(const QString &rest);
