/*
 * Gives the fixed choices of the audio option menus and picks the voices a model offers.
 * offeredVoices looks first at the model name, then at the catalogue, and falls back to the saved
 * voices. voiceItems keeps the current voice visible in the picker even when it is not offered.
 * followModel decides which voice stays selected after the model changes.
 */
#include "ui/pages/audio/AudioMenus.h"

#include "core/config/ModelCatalog.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/config/SpeechLanguages.h"

#include <algorithm>

namespace AudioMenus {

// The comparison is exact, e.g. 100 s is added between 90 and 120, while 60 s is already present
// and leaves the list unchanged.
QList<double> lengthOptions(double seconds)
{
    QList<double> options{15, 30, 45, 60, 90, 120, 180, 240};
    if (!options.contains(seconds)) {
        options.append(seconds);
        std::sort(options.begin(), options.end());
    }
    return options;
}

const QList<double> &speedSteps()
{
    static const QList<double> steps{0.75, 0.85, 0.9, 0.95, 1.0, 1.1, 1.2, 1.35};
    return steps;
}

const QStringList &geminiVoices()
{
    static const QStringList voices{
        "Zephyr",   "Puck",       "Charon",   "Kore",     "Fenrir",     "Leda",    "Orus",       "Aoede",
        "Callirrhoe", "Autonoe",  "Enceladus", "Iapetus", "Umbriel",    "Algieba", "Despina",    "Erinome",
        "Algenib",  "Rasalgethi", "Laomedeia", "Achernar", "Alnilam",   "Schedar", "Gacrux",     "Pulcherrima",
        "Achird",   "Zubenelgenubi", "Vindemiatrix", "Sadachbia", "Sadaltager", "Sulafat"};
    return voices;
}

QString languageFace(const QString &language)
{
    // languageName handles every code except "auto".
    return language == QLatin1String("auto") ? QStringLiteral("automatisch") : languageName(language);
}

QString voiceFace(const QString &voice)
{
    return voice.startsWith(QLatin1String("instructions:")) ? QStringLiteral("beschrieben") : voice;
}

QStringList offeredVoices(const std::optional<QString> &model, const QString &roleName)
{
    // The names of the voices stored in the settings: the fallback for any model without its own
    // list.
    auto saved = [] {
        QStringList names;
        for (const Voice &voice : Settings::voices())
            names << voice.name;
        return names;
    };
    QString name;
    // An explicit model wins over the role. With neither a model nor a known role, the saved
    // voices are offered.
    if (model) {
        name = *model;
    } else if (const std::optional<Role> role = Roles::named(roleName)) {
        name = role->model;
    } else {
        return saved();
    }
    const QString lower = name.toLower();
    // Case-insensitive: any name containing both "gemini" and "tts" gets the Gemini voices before
    // the catalogue is consulted.
    if (lower.contains(QLatin1String("gemini")) && lower.contains(QLatin1String("tts")))
        return geminiVoices();
    // A catalogue entry that has a voice list is used even when the list is empty.
    if (const std::optional<CatalogModel> entry = CatalogModel::find(name); entry && entry->voices)
        return *entry->voices;
    return saved();
}

QStringList voiceItems(const QStringList &offered, const QString &voice)
{
    // E.g. offered [A, B] with the current voice C gives [A, B, C].
    QStringList items = offered;
    if (!items.contains(voice))
        items.append(voice);
    return items;
}

QString followModel(const QStringList &offered, const QString &voice)
{
    // E.g. offered [A, B] with the current voice C gives A; an empty offer keeps C.
    return !offered.contains(voice) && !offered.isEmpty() ? offered.first() : voice;
}

} // namespace AudioMenus
