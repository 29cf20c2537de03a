#pragma once

#include "core/config/Engine.h"
#include "core/config/Occasion.h"

#include <QObject>
#include <QSet>
#include <QStringList>

// The models an engine-and-model choice offers for one kind of work: the
// engines that serve it and, per engine, the models it reported at its last
// check (asked for once, when first needed). One instance per kind, shared by
// every order page.
class ModelChoices : public QObject {
    Q_OBJECT
public:
    static ModelChoices &shared(Occasion occasion);

    Occasion occasion() const { return m_occasion; }
    // The engines that serve the kind, in the configured order.
    QList<Engine> engines() const;
    QStringList models(const QString &engineID) const;
    bool isLoading(const QString &engineID) const { return m_loading.contains(engineID); }
    // Asks the engine for its models once (later calls do nothing).
    void load(const Engine &engine);

signals:
    void changed();

private:
    explicit ModelChoices(Occasion occasion, QObject *parent = nullptr);

    Occasion m_occasion;
    QSet<QString> m_asked;
    QSet<QString> m_loading;
};
