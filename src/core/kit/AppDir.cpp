/*
 * Builds an AppDir from the app.json inside a folder and records the folder's absolute, cleaned
 * path. Fields of the wrong JSON type are left empty instead of failing the read. Only a missing
 * or unreadable file, or one that does not parse to a JSON object, gives nullopt.
 */
#include "core/kit/AppDir.h"

#include "core/platform/JsonForms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

std::optional<AppDir> AppDir::read(const QString &path)
{
    QFile file(QDir(path).filePath(QStringLiteral("app.json")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The read is capped at 1 << 20 = 1048576 bytes; a longer file is parsed only up to there.
    const QByteArray bytes = file.read(1 << 20);
    const auto object = JsonForms::parseOrDiscarded(bytes);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    AppDir dir;
    // The path is stored even though the AppRun file is not checked here.
    dir.path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    dir.id = JsonForms::optString(object, "id");
    dir.version = JsonForms::optString(object, "version");
    dir.build = JsonForms::optString(object, "build");
    auto languages = object.find("languages");
    if (languages != object.end() && languages->is_array())
        for (const auto &entry : *languages)
            if (entry.is_string())
                dir.languages.append(QString::fromStdString(entry.get<std::string>()));
    return dir;
}
