/*
 * Keeps the speech settings' state and applies each change. The voice list is held in memory and
 * written to the settings on every change, while the default voice and fallback language are read
 * from and written to the settings directly. The sample language lives only here, starting from
 * the stored speech language. Every change emits changed, and playing is handed to the shared
 * VoicePreview with the current sample language and store.
 */
#include "ui/pages/audio/SpeechSettingsModel.h"

#include "core/config/Settings.h"
#include "core/service/JobActions.h"
#include "core/engines/audio/VoiceSamples.h"
#include "ui/pages/audio/VoicePreview.h"

SpeechSettingsModel::SpeechSettingsModel(const WindowPieces &pieces, QObject *parent)
    : QObject(parent), m_store(pieces.store), m_preview(pieces.voicePreview), m_voices(Settings::voices()),
      m_sampleLanguage(Settings::speechLanguage())
{
}

void SpeechSettingsModel::voicesChanged(const QList<Voice> &before, const QList<Voice> &after)
{
    // A voice whose id is kept but whose description changed loses its generated samples, found
    // under its name in the new list; a rename alone keeps them.
    for (const Voice &voice : after)
        for (const Voice &old : before)
            if (old.id == voice.id && old.description != voice.description) {
                VoiceSamples::forgetSamples(voice.name);
                break;
            }
    Settings::saveVoices(after);
}

void SpeechSettingsModel::setVoices(const QList<Voice> &voices)
{
    // Copied first, since m_voices is overwritten before the comparison.
    const QList<Voice> before = m_voices;
    m_voices = voices;
    voicesChanged(before, m_voices);
    emit changed();
}

void SpeechSettingsModel::rename(int index, const QString &name)
{
    // Out-of-range indexes and unchanged names return without saving or emitting changed.
    if (index < 0 || index >= m_voices.size() || m_voices[index].name == name)
        return;
    QList<Voice> voices = m_voices;
    voices[index].name = name;
    setVoices(voices);
}

void SpeechSettingsModel::describe(int index, const QString &description)
{
    if (index < 0 || index >= m_voices.size() || m_voices[index].description == description)
        return;
    QList<Voice> voices = m_voices;
    voices[index].description = description;
    setVoices(voices);
}

void SpeechSettingsModel::addVoice()
{
    QList<Voice> voices = m_voices;
    // Named from the count: with two voices, for example, the new one is "neu3".
    voices.append(Voice{QUuid::createUuid(), QStringLiteral("neu") + QString::number(m_voices.size() + 1),
                        QStringLiteral("female, young adult, moderate pitch")});
    setVoices(voices);
}

void SpeechSettingsModel::removeVoice(const QUuid &id)
{
    if (!canRemove())
        return;
    QList<Voice> voices = m_voices;
    // An unknown id leaves the list unchanged, yet it is still saved and changed is emitted.
    voices.removeIf([&](const Voice &voice) { return voice.id == id; });
    setVoices(voices);
}

QString SpeechSettingsModel::defaultVoice() const
{
    return Settings::defaultVoice();
}

void SpeechSettingsModel::setDefaultVoice(const QString &name)
{
    Settings::setDefaultVoice(name);
    emit changed();
}

QString SpeechSettingsModel::fallbackLanguage() const
{
    return Settings::speechLanguage();
}

void SpeechSettingsModel::setFallbackLanguage(const QString &code)
{
    Settings::setSpeechLanguage(code);
    emit changed();
}

void SpeechSettingsModel::setSampleLanguage(const QString &code)
{
    m_sampleLanguage = code;
    emit changed();
}

QString SpeechSettingsModel::playHelp(const Voice &voice) const
{
    return VoiceSamples::sampleFile(voice.name, m_sampleLanguage)
               ? QStringLiteral("Hörprobe abspielen")
               : QStringLiteral("Hörprobe erzeugen und abspielen (beim ersten Mal einige Sekunden)");
}

void SpeechSettingsModel::play(const Voice &voice)
{
    if (m_preview)
        m_preview->play(voice, m_sampleLanguage, m_store);
}

void SpeechSettingsModel::forgetAllSamples()
{
    VoiceSamples::forgetAllSamples();
    emit changed();
}
