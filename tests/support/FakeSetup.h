#pragma once

#include "core/setup/SetupRunner.h"

#include <QHash>
#include <QSet>
#include <QStringList>

// What the setup runner calls and reads, held in plain fields. Its operations
// record each call in `calls` and, unless `instant`, stay open (listed in
// `open`) until the test releases them, or until their token is cancelled
// (unless `ignoreCancel`). A released engine install, catalogue download or
// text-model install counts as installed from then on when `installOnRelease`.
class FakeSetup {
public:
    FakeSetup();
    ~FakeSetup() { *m_alive = false; }
    FakeSetup(const FakeSetup &) = delete;
    FakeSetup &operator=(const FakeSetup &) = delete;
    // Operations bound to this fake; it must outlive the runner that uses them.
    SetupRunner::Operations operations();

    // Lets the operations open under `key` return (engine, catalogue or
    // repository id, "text", "start:<engine id>").
    void release(const QString &key);
    void releaseAll();
    bool isOpen(const QString &key) const { return open.contains(key); }

    QSet<QString> installedEngines;  // engine ids
    QSet<QString> unknownEngines;    // engine ids this computer cannot judge
    QSet<QString> downloaded;        // catalogue model ids
    QSet<QString> textModels;        // repositories in the text engine's folder
    SetupPlan plan;
    QList<Engine> stored;
    QHash<QString, std::pair<std::optional<double>, QString>> activity;
    QHash<QString, QString> errors;
    QHash<QString, bool> reachable;
    QHash<QString, QStringList> models;
    std::optional<SetupTools::ItemStatus> textStatus;
    bool textServed = false;  // the saved text occasion has an engine here

    bool instant = false;
    bool ignoreCancel = false;
    bool installOnRelease = false;
    QStringList calls;
    QStringList open;

private:
    QCoro::Task<void> hold(QString key, SetupRunner::Token token);
    QHash<QString, int> m_released;
    // Operations still waiting when the fake goes end without touching it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
