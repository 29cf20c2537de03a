/*
 * Lists the given names, each as both label and value, selects voice with AudioMenus::voiceFace of
 * it as the face, and reports a choice as voiceChosen with the name.
 */
#include "ui/pages/audio/VoiceMenu.h"

#include "ui/pages/audio/AudioMenus.h"

VoiceMenu::VoiceMenu(const QStringList &items, const QString &voice, bool changed, QWidget *parent)
    : ChoiceMenu(QStringLiteral("Stimme"), changed, parent)
{
    setObjectName(QStringLiteral("voiceMenu"));
    connect(this, &ChoiceMenu::chosen, this, [this](const QVariant &value) { emit voiceChosen(value.toString()); });
    setVoices(items, voice);
}

void VoiceMenu::setVoices(const QStringList &items, const QString &voice)
{
    QList<Entry> entries;
    for (const QString &item : items)
        entries.append({item, item});
    setEntries(entries, voice, AudioMenus::voiceFace(voice));
}
