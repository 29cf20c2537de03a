#pragma once

#include <QString>
#include <QStringList>

// The language of every text the update kit shows: "de" or "en".
namespace KitLanguage {

// German unless the application offers both German and English and the
// user's first preferred language is not German. "Base" is left out.
QString choose(const QStringList &appLanguages, const QString &preferred);

// The languages the running application offers (from its app.json); set by
// the update manager when it reads the application. Empty by default.
void setAppLanguages(const QStringList &languages);
QStringList appLanguages();

// choose() of the application's languages and the first entry of
// QLocale().uiLanguages(), evaluated afresh on every call (main thread).
QString current();
inline bool german() { return current() == QLatin1String("de"); }

} // namespace KitLanguage

// The German or the English text, by KitLanguage::current().
inline QString kitText(const QString &german, const QString &english)
{
    return KitLanguage::german() ? german : english;
}
