#pragma once

#include "core/config/Engine.h"
#include "core/config/Role.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class EngineControl;

// Asks an engine which models it offers for a kind of work, for the occasion
// editor and the generator page. An engine reached by address is first asked
// whether it is available, then for its models (sorted as a file browser sorts names); a
// local program answers at once with the catalogue models whose files are
// present. Only the latest query answers: starting another one or cancel()
// makes an earlier one write nothing, and nothing answers once the object
// is gone. It follows engine control: an engine that gave no list and comes
// to answer (installed, started by hand) is asked again.
class ModelQuery : public QObject {
    Q_OBJECT
public:
    // `subject` gives the occasion as it stands now: its engine is asked for
    // models of its kind of work. `control` (may be null) tells when the engine answers.
    ModelQuery(EngineControl *control, std::function<Role()> subject, QObject *parent = nullptr);

    // The key of the query now wanted (for the subject's engine and occasion); a new key starts a query.
    const QString &key() const { return m_key; }
    // Starts a query unless one for the same key was started already; a new
    // key also notes whether the engine answers now.
    void follow(const QString &key);
    void cancel();

    // Whether engine control counts the engine as answering now.
    static bool answers(const Engine &engine, const EngineControl *control);

Q_SIGNALS:
    // A query to an engine reached by address began waiting.
    void started();
    // The models, or nothing when the engine did not answer.
    void answered(const std::optional<QStringList> &models);

private:
    void start();
    // Engine control changed: an engine that came to answer while no list is here is asked again.
    void controlChanged();

    QPointer<EngineControl> m_control;
    std::function<Role()> m_subject;
    quint64 m_generation = 0;
    QString m_key;
    bool m_keyed = false;
    bool m_listed = false;    // the latest query answered with a list
    bool m_answered = false;  // the engine answered at engine control's last word
};
