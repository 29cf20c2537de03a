#pragma once

#include "core/platform/SetupTools.h"
#include "core/setup/Hardware.h"
#include "core/setup/SetupPlan.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class Recommendations;

// The setup manager: the main window's start-up asks it for a refresh of the
// machine's facts and the setup items, whether the setup plan still misses an
// item, and whether occasions were ever saved; the engine control installs the
// audio service's Python environment through it (the item `python`). It
// measures this computer and derives the setup plan from it; the installing
// parts arrive with setup and maintenance, until then nothing is missing and no
// item can be installed. Its log, its runner, its
// downloader and byte-size texts lie below the engines (SetupTools,
// Downloader), which use them too.
class SetupManager : public QObject {
    Q_OBJECT
public:
    // The setup items.
    enum class Item { python, speech, transcription, image, music, textEngine, textModel };
    using Status = SetupTools::ItemStatus;

    explicit SetupManager(QObject *parent = nullptr);
    static SetupManager &shared();

    // Reads the machine's facts and the items' states (nothing to read yet).
    QCoro::Task<void> refresh();
    // True as soon as an item the plan calls for is missing.
    bool needsSetup() const;
    // True when the user defaults hold any data under "roles".
    static bool hasSavedRoles();

    // This computer's figures, measured on first use and kept.
    const Hardware &hardware() const;
    // Puts other figures in place (tests; a computer the chooser is shown for).
    void setHardware(const Hardware &hardware);
    // The plan for this computer from the shared recommendation list, or from `from`.
    SetupPlan plan() const;
    SetupPlan plan(const Recommendations &from) const;
    // The state of each item that has one; read on the main thread.
    const QHash<Item, Status> &status() const { return m_status; }
    // Installs an item; never fails to its caller: the outcome is the item's
    // status. Returns at once while the item is being installed.
    QCoro::Task<void> install(Item item);

    // Replaces the answer of needsSetup (tests; the setup issue's own check).
    void setNeedsSetupCheck(std::function<bool()> check);
    // Runs in place of refresh's own work (tests that hold the check open).
    void setRefreshWork(std::function<QCoro::Task<void>()> work);

signals:
    void changed();

private:
    std::function<bool()> m_needsSetup;
    std::function<QCoro::Task<void>()> m_refreshWork;
    mutable std::optional<Hardware> m_hardware;
    QHash<Item, Status> m_status;
};
