#pragma once

#include <QObject>
#include <functional>
#include <qcoro/qcorotask.h>

// The setup manager as the main window's start-up asks it: a refresh of the
// machine's facts and the setup items, whether the setup plan still misses an
// item, and whether occasions were ever saved. The measuring and installing
// parts arrive with setup and maintenance; until then nothing is missing.
class SetupManager : public QObject {
    Q_OBJECT
public:
    explicit SetupManager(QObject *parent = nullptr);
    static SetupManager &shared();

    // Reads the machine's facts and the items' states (nothing to read yet).
    QCoro::Task<void> refresh();
    // True as soon as an item the plan calls for is missing.
    bool needsSetup() const;
    // True when the user defaults hold any data under "roles".
    static bool hasSavedRoles();

    // Replaces the answer of needsSetup (tests; the setup issue's own check).
    void setNeedsSetupCheck(std::function<bool()> check);
    // Runs in place of refresh's own work (tests that hold the check open).
    void setRefreshWork(std::function<QCoro::Task<void>()> work);

signals:
    void changed();

private:
    std::function<bool()> m_needsSetup;
    std::function<QCoro::Task<void>()> m_refreshWork;
};
