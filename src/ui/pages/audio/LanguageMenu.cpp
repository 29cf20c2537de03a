/*
 * Fills a ChoiceMenu with an automatic-detection entry followed by every speech language, and
 * passes chosen values on as language codes.
 */
#include "ui/pages/audio/LanguageMenu.h"

#include "core/config/SpeechLanguages.h"
#include "ui/pages/audio/AudioMenus.h"

LanguageMenu::LanguageMenu(const QString &language, bool changed, QWidget *parent)
    : ChoiceMenu(QStringLiteral("Sprache"), changed, parent)
{
    setObjectName(QStringLiteral("languageMenu"));
    setToolTip(QStringLiteral("In welcher Sprache der Text ist – bestimmt die Aussprache. „Automatisch“ erkennt sie am Text."));
    connect(this, &ChoiceMenu::chosen, this, [this](const QVariant &value) { emit languageChosen(value.toString()); });
    setLanguage(language);
}

void LanguageMenu::setLanguage(const QString &language)
{
    QList<Entry> entries{{QStringLiteral("Automatisch erkennen"), QStringLiteral("auto")}};
    bool first = true;
    for (const SpeechLanguage &row : speechLanguages()) {
        // Only the first language gets a separator, which parts the languages from the automatic
        // entry.
        entries.append({row.name, row.code, first});
        first = false;
    }
    // A code not among the entries still sets the face, but no entry is checked.
    setEntries(entries, language, AudioMenus::languageFace(language));
}
