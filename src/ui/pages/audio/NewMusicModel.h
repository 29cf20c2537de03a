#pragma once

#include "core/config/Role.h"
#include "core/config/AudioDrafts.h"
#include "core/config/EngineKind.h"

#include "ui/pages/audio/NewAudioModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>


class JobActions;

// The rules of the new-music form: its draft in the user defaults, the
// engine and model chosen in the chip, the role presets, "Verwerfen" and
// "Erstellen" (the caption prepared for the music model, then one music job
// as the first version of a new order).
class NewMusicModel : public NewAudioModel {
    Q_OBJECT
public:
    NewMusicModel(const WindowPieces &pieces, QObject *parent = nullptr);

    const AudioDrafts::Music &draft() const { return m_draft; }
    void setCaption(const QString &caption);
    void setLyrics(const QString &lyrics);
    void setSeconds(double seconds);
    void setSteps(qint64 steps);
    // Another role: its length and steps presets come with it.
    void setRoleName(const QString &roleName);
    void setEngineModel(const std::optional<QString> &engine, const std::optional<QString> &model);
    bool isPreparing() const { return m_preparing; }

    // The chip's and the summary's role: the saved role of that name, else the default music role.
    Role role() const;
    // The form's empty stage: what to describe, and what the first order starts
    // on the chosen engine (ACE-Step, or the audio service only where it can run)
    // when that engine is `ready` to take it (installed, with the model); nothing
    // of a start while it is not.
    static QString idleText(EngineKind kind, bool ready);
    QString idleText() const;
    // The role a submission runs under: the saved music role of that name, else the default one.
    Role submitRole() const;
    QStringList optionsSummary() const;
    bool canSubmit() const;

    void applyRolePresets(const QString &roleName);
    void discard();
    // "Erstellen": the description, lyrics, length, steps, engine and model
    // are those of the press. Finishes even when the form is gone meanwhile.
    QCoro::Task<void> submit();

private:
    AudioDrafts::Music m_draft;
    bool m_preparing = false;
};
