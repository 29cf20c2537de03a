/*
 * Fills a ChoiceMenu with the length options for the current seconds, each shown as its length
 * text, and passes chosen values on as seconds.
 */
#include "ui/pages/audio/LengthMenu.h"

#include "core/config/AudioTexts.h"
#include "ui/pages/audio/AudioMenus.h"

LengthMenu::LengthMenu(double seconds, bool changed, QWidget *parent)
    : ChoiceMenu(QStringLiteral("Länge"), changed, parent)
{
    setObjectName(QStringLiteral("lengthMenu"));
    connect(this, &ChoiceMenu::chosen, this, [this](const QVariant &value) { emit secondsChosen(value.toDouble()); });
    setSeconds(seconds);
}

void LengthMenu::setSeconds(double seconds)
{
    QList<Entry> entries;
    for (double option : AudioMenus::lengthOptions(seconds))
        entries.append({AudioTexts::lengthText(option), option});
    // The face shows the given length even when no option equals it, and then no entry is checked.
    setEntries(entries, seconds, AudioTexts::lengthText(seconds));
}
