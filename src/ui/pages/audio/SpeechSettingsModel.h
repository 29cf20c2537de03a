#pragma once

#include "core/config/Voice.h"
#include "ui/widgets/WindowPieces.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class JobActions;
class VoicePreview;

// The rules of the speech settings: the default voice and the language used
// when a request names none, the voice list (every change saved at once; a
// new description deletes the voice's generated samples), the language of the
// samples and each voice's play button.
class SpeechSettingsModel : public QObject {
    Q_OBJECT
public:
    // The pieces' sample player plays the voices' samples; none: the play buttons do nothing.
    SpeechSettingsModel(const WindowPieces &pieces, QObject *parent = nullptr);

    JobActions *store() const { return m_store; }
    VoicePreview *preview() const { return m_preview; }
    const QList<Voice> &voices() const { return m_voices; }
    // Saves the new list; voices whose description changed lose their generated samples.
    void setVoices(const QList<Voice> &voices);
    void rename(int index, const QString &name);
    void describe(int index, const QString &description);
    // A new voice "neu<n+1>", female, young adult, moderate pitch.
    void addVoice();
    // Removes every voice with that id; the last voice stays.
    void removeVoice(const QUuid &id);
    bool canRemove() const { return m_voices.size() >= 2; }
    // The work of one change of the list: samples forgotten, list saved.
    static void voicesChanged(const QList<Voice> &before, const QList<Voice> &after);

    QString defaultVoice() const;
    void setDefaultVoice(const QString &name);
    QString fallbackLanguage() const;
    void setFallbackLanguage(const QString &code);
    QString sampleLanguage() const { return m_sampleLanguage; }
    void setSampleLanguage(const QString &code);

    // The play button's help: the sample exists or is made first (read anew).
    QString playHelp(const Voice &voice) const;
    void play(const Voice &voice);
    // "Löschen" of "Alle Hörproben löschen?".
    void forgetAllSamples();

signals:
    void changed();

private:
    QPointer<JobActions> m_store;
    QPointer<VoicePreview> m_preview;
    QList<Voice> m_voices;
    QString m_sampleLanguage;
};
