#pragma once

#include "core/service/Job.h"
#include "ui/widgets/WindowPieces.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class AudioTextService;
class JobActions;
class Workspace;

// What the rules of the new-speech and new-music forms share: the store, the
// engine and model chosen in the chip, the failure notice, whether the page
// holds an order of its kind ("Verwerfen"), and keeping a draft value.
class NewAudioModel : public QObject {
    Q_OBJECT
public:
    JobActions *store() const { return m_store; }
    const std::optional<QString> &engineChoice() const { return m_engine; }
    const std::optional<QString> &modelChoice() const { return m_model; }
    const std::optional<QString> &problem() const { return m_problem; }
    // Whether "Verwerfen" is offered: the store holds an order of the kind.
    bool hasOrders() const;

signals:
    void changed();

protected:
    // A submitted order is selected in the pieces' workspace; their audio text
    // service prepares captions and tells languages.
    NewAudioModel(const WindowPieces &pieces, Job::Kind kind, QObject *parent);
    // Takes a value of the draft, keeps it in the user defaults and says so.
    template <typename T, typename Save>
    void keep(T &field, const T &value, Save save)
    {
        field = value;
        save(value);
        emit changed();
    }

    QPointer<JobActions> m_store;
    Workspace &m_workspace;
    std::shared_ptr<AudioTextService> m_text;
    std::optional<QString> m_engine;
    std::optional<QString> m_model;
    std::optional<QString> m_problem;

private:
    Job::Kind m_kind;
};
