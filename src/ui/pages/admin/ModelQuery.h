#pragma once

#include "core/config/Engine.h"

#include <QObject>
#include <QStringList>
#include <optional>

// Asks an engine which models it offers for a kind of work, for the occasion
// editor and the generator page. An engine reached by address is first asked
// whether it is available, then for its models (sorted as a file browser sorts names); a
// local program answers at once with the catalogue models whose files are
// present. Only the latest query answers: starting another one or cancel()
// makes an earlier one write nothing, and nothing answers once the object
// is gone.
class ModelQuery : public QObject {
    Q_OBJECT
public:
    explicit ModelQuery(QObject *parent = nullptr);

    // The key of the query now wanted (engine id and occasion); a new key starts a query.
    const QString &key() const { return m_key; }
    // Starts a query unless one for the same key was started already.
    void follow(const Engine &engine, Occasion occasion, const QString &key);
    // Starts a query now.
    void start(const Engine &engine, Occasion occasion);
    void cancel();

Q_SIGNALS:
    // A query to an engine reached by address began waiting.
    void started();
    // The models, or nothing when the engine did not answer.
    void answered(const std::optional<QStringList> &models);

private:
    quint64 m_generation = 0;
    QString m_key;
    bool m_keyed = false;
};
