/*
 * Reads an oMLX installation's layout starting from the user's home folder. The base folder comes
 * from a base-path file, and settings.json inside that base folder supplies the model folder and
 * the admin API key. Every call reads both files again, so changes to oMLX's settings are seen at
 * once. A missing or malformed settings file falls back to defaults rather than failing.
 */
#include "core/installs/OMLXInstall.h"

#include "core/platform/JsonForms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace OMLXInstall {

QString baseFolder()
{
    const QString home = QDir::homePath();
    QFile file(home + QStringLiteral("/Library/Application Support/oMLX/base-path"));
    if (file.open(QIODevice::ReadOnly)) {
        QString text = QString::fromUtf8(file.readAll()).trimmed();
        if (!text.isEmpty()) {
            // Only the first character is replaced: "~/omlx" becomes <home>/omlx.
            if (text.startsWith(u'~'))
                text = home + text.mid(1);
            return text;
        }
    }
    return home + QStringLiteral("/.omlx");
}

namespace {

QString expandHome(const QString &path)
{
    return path.startsWith(u'~') ? QDir::homePath() + path.mid(1) : path;
}

// settings.json of the base folder; an empty object when missing or not an object.
nlohmann::ordered_json settings()
{
    QFile file(baseFolder() + QStringLiteral("/settings.json"));
    if (!file.open(QIODevice::ReadOnly))
        return nlohmann::ordered_json::object();
    auto doc = JsonForms::parse(file.readAll());
    if (!doc || !doc->is_object())
        return nlohmann::ordered_json::object();
    return std::move(*doc);
}

} // namespace

QString modelFolder()
{
    const auto doc = settings();
    const auto model = doc.find("model");
    if (model != doc.end() && model->is_object()) {
        const auto dirs = model->find("model_dirs");
        // model_dirs is used only when it is a non-empty array made entirely of strings. A single
        // non-string entry sends the lookup on to model_dir instead of picking the first string.
        if (dirs != model->end() && dirs->is_array() && !dirs->empty()
            && std::all_of(dirs->begin(), dirs->end(), [](const auto &entry) { return entry.is_string(); }))
            return expandHome(QString::fromStdString(dirs->front().template get<std::string>()));
        if (const auto dir = JsonForms::optString(*model, "model_dir"))
            return expandHome(*dir);
    }
    // Also reached when model is an object but neither of its keys is usable.
    return baseFolder() + QStringLiteral("/models");
}

bool hasModel(const QString &name)
{
    return QFileInfo::exists(modelFolder() + u'/' + name + QStringLiteral("/config.json"));
}

std::optional<QString> adminAPIKey()
{
    const auto doc = settings();
    auto auth = doc.find("auth");
    // auth must be an object holding a non-empty string api_key. Anything else means no key, not
    // an error.
    if (auth == doc.end() || !auth->is_object())
        return std::nullopt;
    const auto key = JsonForms::optString(*auth, "api_key");
    if (!key || key->isEmpty())
        return std::nullopt;
    return key;
}

} // namespace OMLXInstall
