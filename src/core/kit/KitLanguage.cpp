/*
 * Picks the update kit's display language from the languages the application declares and the
 * user's first preferred UI language. The declared list is a process-wide value that
 * setAppLanguages replaces. German is the fallback; English is chosen only when both are offered
 * and the user does not prefer German.
 */
#include "core/kit/KitLanguage.h"

#include <QLocale>

namespace KitLanguage {

namespace {
QStringList &languages()
{
    // A function-local static, so the list exists and is empty before anything sets it.
    static QStringList list;
    return list;
}
} // namespace

QString choose(const QStringList &appLanguages, const QString &preferred)
{
    bool hasGerman = false;
    bool hasEnglish = false;
    for (const QString &name : appLanguages) {
        if (name == QLatin1String("Base"))
            continue;
        // A prefix match: "de-AT" counts as German and "en-GB" as English.
        hasGerman = hasGerman || name.startsWith(QLatin1String("de"));
        hasEnglish = hasEnglish || name.startsWith(QLatin1String("en"));
    }
    if (hasGerman && hasEnglish)
        return preferred.toLower().startsWith(QLatin1String("de")) ? QStringLiteral("de") : QStringLiteral("en");
    return QStringLiteral("de");
}

void setAppLanguages(const QStringList &list) { languages() = list; }
QStringList appLanguages() { return languages(); }

QString current()
{
    // An empty uiLanguages list gives an empty preferred text, which does not count as German.
    return choose(languages(), QLocale().uiLanguages().value(0));
}

} // namespace KitLanguage
