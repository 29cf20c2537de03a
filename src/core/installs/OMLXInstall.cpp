#include "core/installs/OMLXInstall.h"

#include "core/platform/JsonForms.h"

#include <QDir>
#include <QFile>

namespace OMLXInstall {

QString baseFolder()
{
    const QString home = QDir::homePath();
    QFile file(home + QStringLiteral("/Library/Application Support/oMLX/base-path"));
    if (file.open(QIODevice::ReadOnly)) {
        QString text = QString::fromUtf8(file.readAll()).trimmed();
        if (!text.isEmpty()) {
            if (text.startsWith(u'~'))
                text = home + text.mid(1);
            return text;
        }
    }
    return home + QStringLiteral("/.omlx");
}

std::optional<QString> adminAPIKey()
{
    QFile file(baseFolder() + QStringLiteral("/settings.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto doc = JsonForms::parse(file.readAll());
    if (!doc || !doc->is_object())
        return std::nullopt;
    auto auth = doc->find("auth");
    if (auth == doc->end() || !auth->is_object())
        return std::nullopt;
    const auto key = JsonForms::optString(*auth, "api_key");
    if (!key || key->isEmpty())
        return std::nullopt;
    return key;
}

} // namespace OMLXInstall
