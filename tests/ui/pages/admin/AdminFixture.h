#pragma once

#include "FakeEngineServer.h"
#include "QuietStore.h"
#include "StorePieces.h"
#include "TestEnv.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/control/EngineDiscovery.h"
#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/service/JobStore.h"
#include "core/service/JobStoreClock.h"
#include "RecordingDesktop.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/WindowPieces.h"

#include <QtTest>
#include <memory>

// Settings for the administration pages' tests: its own XDG folders, two
// text engines on fake servers (one of them another Tessro), a remote
// service, and the shipped occasions with the text ones on the first engine.
struct AdminFixture {
    TestEnv env;
    FakeEngineServer lm;    // "LM Test", LM Studio, models m-10, m-2, M-1, an embedding
    FakeEngineServer peer;  // "Büro", another Tessro, occasion text-generate and image-generate
    QList<Role> roles;

    AdminFixture()
    {
        Settings::setHostFactsForTesting([] { return QStringLiteral("box"); },
                                         [] { return QStringList{QStringLiteral("box.local")}; });
        EngineDiscovery::setTimeoutForTesting(1500);
        [[maybe_unused]] const bool a = lm.listen();
        [[maybe_unused]] const bool b = peer.listen();
        lm.setModels(nlohmann::ordered_json::array(
            {{{"id", "m-10"}}, {{"id", "m-2"}}, {{"id", "M-1"}}, {{"id", "nomic-embed"}}}));
        peer.setModels(nlohmann::ordered_json::array(
            {{{"id", "text-generate"}, {"type", "role"}, {"occasion", "text"}},
             {{"id", "image-generate"}, {"type", "role"}, {"occasion", "image"}}}));
        QList<Engine> engines = Engine::builtIns();
        engines.append(engine("lm", "LM Test", EngineKind::lmStudio, lm.baseUrl()));
        engines.append(engine("peer", "Büro", EngineKind::tessro, peer.baseUrl()));
        engines.append(engine("cloud", "Wolke", EngineKind::cloud, QStringLiteral("http://127.0.0.1:9/none")));
        Settings::saveEngines(engines);
        roles = Roles::shipped();
        for (Role &r : roles)
            if (Occasions::isText(r.occasion)) {
                r.engine = QStringLiteral("lm");
                r.model = QStringLiteral("m-2");
            }
        Settings::saveRoles(roles);
    }
    ~AdminFixture()
    {
        Settings::setHostFactsForTesting({}, {});
        EngineDiscovery::setTimeoutForTesting(std::nullopt);
    }

    static Engine engine(const char *id, const char *name, EngineKind kind, const QString &url)
    {
        Engine e;
        e.id = QString::fromUtf8(id);
        e.name = QString::fromUtf8(name);
        e.kind = kind;
        e.baseURL = url;
        return e;
    }

    Role &role(const char *name)
    {
        for (Role &r : roles)
            if (r.name == QLatin1String(name))
                return r;
        qFatal("no role %s", name);
    }
};

inline QStringList roleNames(const QList<Role> &roles)
{
    QStringList names;
    for (const Role &r : roles)
        names << r.name;
    return names;
}

// A store with `pieces` on their clock (its server, where a test needs one, is quietHost's).
inline std::unique_ptr<JobStore> makeStore(StorePieces &pieces)
{
    return std::make_unique<JobStore>(pieces.storeOptions(quietStore()));
}

// The pages' surroundings for one test: the settings above, a store with its
// log, slots and engines on a manual clock that is also the views' clock, and
// a desktop that records what is copied and opened. The real clock and desktop come back at the end.
struct AdminViews {
    AdminFixture fixture;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingDesktop> desktop = RecordingDesktop::install();
    StorePieces pieces{clock};
    std::unique_ptr<JobStore> store = makeStore(pieces);
    std::unique_ptr<ServiceHost> host;  // made by the tests that serve
    // What the Dienst page's tiles read, made after the store and gone before it.
    std::unique_ptr<EngineControl> control = std::make_unique<EngineControl>(*store, *pieces.engines);

    AdminViews() { ViewClock::install(clock); }
    // What the pages are handed: the store, its log, slots and engines, the host and engine control.
    WindowPieces window()
    {
        WindowPieces handed;
        handed.store = store.get();
        handed.requestLog = &pieces.log;
        handed.textSlots = &pieces.textSlots;
        handed.engines = pieces.engines.get();
        handed.host = host.get();
        handed.control = control.get();
        return handed;
    }
    ~AdminViews()
    {
        ViewClock::install(nullptr);
        Desktop::install(nullptr);
        host.reset();
        control.reset();
        store.reset();
    }
};
