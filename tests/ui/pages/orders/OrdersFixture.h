#pragma once

#include "StorePieces.h"
#include "RecordingDesktop.h"
#include "TestEnv.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/control/ModelChoices.h"
#include "core/service/JobStore.h"
#include "ui/widgets/WindowState.h"
#include "ui/widgets/Workspace.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/WindowPieces.h"

#include <QCoreApplication>
#include <memory>

// The order views' world for one test: its own folders, a store without a
// server whose jobs the test sets, a manual clock for "now" and the
// confirmations, a recording desktop, and a fresh workspace, window state
// (read from the test's folders) and model lists to hand to the views.
struct OrdersFixture {
    TestEnv env;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<StorePieces> pieces;
    std::unique_ptr<JobStore> store;
    EngineControl control;  // what the pages' footers and text models work with
    std::shared_ptr<RecordingDesktop> desktop = RecordingDesktop::install();
    Workspace workspace;
    WindowState windowState;
    ModelChoiceLists choices;

    // "Now" is 2026-03-01 12:00 in Berlin.
    // Remote jobs go to `remote` (none: they fail as without remote services).
    explicit OrdersFixture(QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(11, 0), Qt::UTC),
                           std::shared_ptr<LocalEngines> engines = {}, JobStore::RemoteClient remote = {})
        : clock(std::make_shared<ManualClock>(now))
        , pieces(std::make_unique<StorePieces>(clock, std::move(engines)))
        , store(std::make_unique<JobStore>(pieces->storeOptions(remoteStore(std::move(remote)))))
        , control(*store, *pieces->engines)
    {
        ViewClock::install(clock);
    }
    ~OrdersFixture()
    {
        store.reset();
        ViewClock::install(nullptr);
        Desktop::install(nullptr);
    }

    // A finished job of the Tessro window, received `minutesAgo` before now.
    Job job(const QString &prompt, Job::Kind kind = Job::Kind::image, double minutesAgo = 0) const
    {
        Job j;
        j.prompt = prompt;
        j.client = QStringLiteral("Tessro");
        j.kind = kind;
        j.version = 1;
        j.state = Job::State::finished();
        j.receivedAt = clock->now().addSecs(qint64(-minutesAgo * 60));
        return j;
    }
    Job versionOf(const Job &root, qint64 number, const QString &prompt) const
    {
        Job j = job(prompt, root.effectiveKind());
        j.family = root.id;
        j.version = number;
        j.basedOn = root.id;
        return j;
    }

    // What the views are handed: the store with its text slots and engines,
    // engine control, the workspace, the window state and the model lists.
    WindowPieces window()
    {
        WindowPieces handed;
        handed.store = store.get();
        handed.requestLog = &pieces->log;
        handed.textSlots = &pieces->textSlots;
        handed.engines = pieces->engines.get();
        handed.control = &control;
        handed.workspace = &workspace;
        handed.windowState = &windowState;
        handed.modelChoices = &choices;
        return handed;
    }

    static JobStore::Options remoteStore(JobStore::RemoteClient remote)
    {
        JobStore::Options options;
        options.remote = std::move(remote);
        return options;
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
};
