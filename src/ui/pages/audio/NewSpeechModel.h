#pragma once

#include "core/config/Role.h"
#include "core/config/AudioDrafts.h"
#include "core/config/EngineKind.h"

#include "ui/pages/audio/NewAudioModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <optional>


class JobActions;

// The rules of the new-speech form: its draft in the user defaults, the
// engine and model chosen in the chip, the role presets, "Verwerfen" and
// "Erstellen" (one speech job as the first version of a new order).
class NewSpeechModel : public NewAudioModel {
    Q_OBJECT
public:
    NewSpeechModel(const WindowPieces &pieces, QObject *parent = nullptr);

    const AudioDrafts::Speech &draft() const { return m_draft; }
    void setText(const QString &text);
    void setLanguage(const QString &language);
    void setVoice(const QString &voice);
    void setSpeed(double speed);
    // Another role: its voice, language and tempo presets come with it.
    void setRoleName(const QString &roleName);
    // A model chosen in the chip: the voice follows it when the model does not offer it.
    void setEngineModel(const std::optional<QString> &engine, const std::optional<QString> &model);

    // The chip's role: the saved role of that name, else the default speech role.
    Role role() const;
    // The form's empty stage: what to write, and what the first order starts on
    // the chosen engine (the audio service only where it can run).
    static QString idleText(EngineKind kind);
    QString idleText() const;
    // The model the voices are offered for.
    QString voiceModel() const;
    QStringList voiceItems() const;
    QStringList optionsSummary() const;
    bool canSubmit() const;

    void applyRolePresets(const QString &roleName);
    void discard();
    // "Erstellen": the job's id, none when the queue was full.
    std::optional<QUuid> submit();

private:
    AudioDrafts::Speech m_draft;
};
