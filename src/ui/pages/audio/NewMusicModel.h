#pragma once

#include "core/config/Role.h"
#include "core/config/AudioDrafts.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

class JobStore;

// The rules of the new-music form: its draft in the user defaults, the
// engine and model chosen in the chip, the role presets, "Verwerfen" and
// "Erstellen" (the caption prepared for the music model, then one music job
// as the first version of a new order).
class NewMusicModel : public QObject {
    Q_OBJECT
public:
    explicit NewMusicModel(JobStore *store, QObject *parent = nullptr);

    JobStore *store() const { return m_store; }
    const AudioDrafts::Music &draft() const { return m_draft; }
    void setCaption(const QString &caption);
    void setLyrics(const QString &lyrics);
    void setSeconds(double seconds);
    void setSteps(qint64 steps);
    // Another role: its length and steps presets come with it.
    void setRoleName(const QString &roleName);
    const std::optional<QString> &engineChoice() const { return m_engine; }
    const std::optional<QString> &modelChoice() const { return m_model; }
    void setEngineModel(const std::optional<QString> &engine, const std::optional<QString> &model);
    bool isPreparing() const { return m_preparing; }
    const std::optional<QString> &problem() const { return m_problem; }

    // The chip's and the summary's role: the saved role of that name, else the default music role.
    Role role() const;
    // The form's empty stage: what to describe, and what the first order starts
    // on the chosen engine (ACE-Step, or the audio service only where it can run).
    static QString idleText(EngineKind kind);
    QString idleText() const;
    // The role a submission runs under: the saved music role of that name, else the default one.
    Role submitRole() const;
    QStringList optionsSummary() const;
    bool canSubmit() const;
    bool hasOrders() const;

    void applyRolePresets(const QString &roleName);
    void discard();
    // "Erstellen": the description, lyrics, length, steps, engine and model
    // are those of the press. Finishes even when the form is gone meanwhile.
    QCoro::Task<void> submit();

signals:
    void changed();

private:
    // Takes a value of the draft, keeps it in the user defaults and says so.
    template <typename T, typename Save>
    void keep(T &field, const T &value, Save save)
    {
        field = value;
        save(value);
        emit changed();
    }

    QPointer<JobStore> m_store;
    AudioDrafts::Music m_draft;
    std::optional<QString> m_engine;
    std::optional<QString> m_model;
    bool m_preparing = false;
    std::optional<QString> m_problem;
};
