/*
 * Builds a model chooser over test-owned pieces: a fake model hub, a recommendation list written
 * to a file, set hardware, a setup runner and lambdas in place of engine facts and actions. The
 * constructor starts the hub and points the hub environment variable at it, writes the list,
 * builds the recommendations from that file and sets a 16/12/200 machine. The facts read the
 * fixture's sets each time they are called, so a test fills those sets before it builds a chooser.
 * The actions only append a line to calls. Members are built in declaration order, so setup and
 * runner get the address of a control that already exists.
 */
#pragma once

// A model chooser over its own recommendation list, hardware, setup runner and
// engine facts, with a model hub on 127.0.0.1.

#include "ControlPieces.h"
#include "FakeEngineServer.h"
#include "TestEnv.h"

#include "core/engines/control/EngineControl.h"
#include "core/setup/Recommendations.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"
#include "ui/pages/models/ModelChooserModel.h"

#include <QCoroTask>
#include <QFile>
#include <QSet>
#include <QtTest>
#include <memory>

struct ChooserFixture {
    TestEnv env;
    FakeEngineServer hub;
    ControlPieces core;
    // Refers into core; it must stay declared before setup and runner, which take its address
    // while they are being built.
    EngineControl &control = core.control;
    SetupManager setup{&control};
    SetupRunner runner{&setup, &control};
    // A pointer because it can only be built in the constructor, after the list file it reads has
    // been written.
    std::unique_ptr<Recommendations> recommendations;
    QSet<QString> held;             // "<model id>@<engine id>"
    QSet<QString> installedEngines; // engine ids answering "installed"
    QSet<QString> textEngine;       // repositories in the built-in text engine's folder
    QSet<QString> downloaded;       // catalogue ids whose files are present
    QStringList calls;              // loads and pages the rows started

    // Tiers 64 → big (4 slots), 16 → mid (2 slots, image), 8 → small (1 slot).
    // Text models: small 1.8 (vision), mid 5, vis 8 (vision), big 20, huge 40.
    static nlohmann::ordered_json listJson()
    {
        using json = nlohmann::ordered_json;
        // Each model's label is its key in capitals and its repo is "owner/" plus the key, so
        // "vis" becomes label "VIS" with repo "owner/vis", as the collecting test expects in the
        // runner's extras.
        auto model = [](const char *key, double gb, bool vision) {
            return json{{"key", key},     {"label", QString::fromLatin1(key).toUpper().toStdString()},
                        {"repo", std::string("owner/") + key}, {"gb", gb},
                        {"license", "MIT"}, {"vision", vision},
                        {"note", std::string("Notiz zu ") + key}};
        };
        auto tier = [](int min, const char *text, int parallel, bool image, bool music) {
            return json{{"minMemoryGB", min}, {"text", text}, {"parallel", parallel},
                        {"image", image},     {"music", music}, {"note", ""}};
        };
        // The tiers are given unsorted (8, 64, 16).
        return {{"updated", "2026-10-05"},
                {"imagePeakGB", 13},
                {"musicPeakGB", 26},
                {"tiers", json::array({tier(8, "small", 1, false, false), tier(64, "big", 4, true, true),
                                       tier(16, "mid", 2, true, false)})},
                {"textModels", json::array({model("small", 1.8, true), model("mid", 5, false), model("vis", 8, true),
                                            model("big", 20, false), model("huge", 40, false)})}};
    }

    // Tests may pass their own list; by default the one above is used.
    explicit ChooserFixture(const nlohmann::ordered_json &list = listJson())
    {
        // The hub must be listening before its base URL is read on the next line; the variable is
        // removed again in the destructor.
        hub.listen();
        qputenv("TESSRO_MODEL_HUB", hub.baseUrl().toUtf8());
        const QString resource = env.root() + QStringLiteral("/list.json");
        QFile file(resource);
        // If the file cannot be opened, nothing is written and the recommendations are built from
        // a path with no list.
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::fromStdString(list.dump()));
        file.close();
        recommendations = std::make_unique<Recommendations>(
            Recommendations::Places{resource, env.root() + QStringLiteral("/cache.json"), QUrl()});
        // The default machine is 16 GB of memory, about 12 GB usable for models and 200 GB of free
        // disk, which the tests' hardware label and fit tags assume.
        setMachine(16, 12, 200);
        // An empty search answer, so a hub tab shows no rows unless a test sets its own answer.
        hub.setAnswer("GET", "/api/models", FakeEngineServer::Answer::json(nlohmann::ordered_json::array()));
        // The chooser as where every engine runs; this system's rule has its own test.
        SetupRunner::Operations operations = SetupRunner::Operations::defaults(&setup, &control);
        operations.runsHere = {};
        runner.setOperations(operations);
    }
    ~ChooserFixture() { qunsetenv("TESSRO_MODEL_HUB"); }

    // The arguments come in the order memory, usable, disk, while the hardware value takes memory,
    // processor name, disk, usable.
    void setMachine(qint64 memory, qint64 usable, qint64 disk)
    {
        setup.setHardware({memory, QStringLiteral("Testprozessor 9000"), disk, usable});
    }

    // Enters measured sizes as the list's one refresh of the run does.
    void measure(const QHash<QString, double> &gigabytes)
    {
        // Each key gets its own detail answer with one file of that size in bytes, so 5.0 becomes
        // a size of 5e9.
        for (auto it = gigabytes.begin(); it != gigabytes.end(); ++it)
            hub.setAnswer("GET", ("/api/models/" + it.key()).toUtf8(),
                          FakeEngineServer::Answer::json(
                              {{"siblings", {{{"rfilename", "model.safetensors"}, {"size", it.value() * 1e9}}}}}));
        // Blocks until the refresh is done, so the answers above must already be set.
        QCoro::waitFor(recommendations->refreshOnce());
    }

    ModelChooserModel::Facts facts()
    {
        ModelChooserModel::Facts f;
        // A model counts as held when "<id>@<engine id>" is in held, for example
        // "owner/small@omlx".
        f.hasModel = [this](const QString &id, const Engine &engine) { return held.contains(id + u'@' + engine.id); };
        // Always gives a definite true or false, never an empty optional.
        f.isInstalled = [this](const Engine &engine) -> std::optional<bool> {
            return installedEngines.contains(engine.id);
        };
        f.textEngineHas = [this](const QString &repo) { return textEngine.contains(repo); };
        f.isDownloaded = [this](const CatalogModel &model) { return downloaded.contains(model.id); };
        return f;
    }

    ModelChooserModel::Actions actions()
    {
        ModelChooserModel::Actions a;
        // No action installs, downloads or opens anything; each records one line in calls, such as
        // "download owner/small → tessro-text".
        a.installCatalogModel = [this](const CatalogModel &model) { calls << QStringLiteral("install ") + model.id; };
        a.downloadCatalogModel = [this](const QString &repo, const Engine &engine) {
            calls << QStringLiteral("download ") + repo + QStringLiteral(" → ") + engine.id;
        };
        a.openUrl = [this](const QUrl &page) { calls << QStringLiteral("open ") + page.toString(); };
        a.pullModel = [this](const QString &name, const Engine &engine) {
            calls << QStringLiteral("pull ") + name + QStringLiteral(" → ") + engine.id;
        };
        return a;
    }

    // Builds a new model on each call. The model gets raw pointers to the fixture's members and
    // lambdas that capture this, so the fixture must outlive every chooser built here.
    std::unique_ptr<ModelChooserModel> chooser(bool collecting)
    {
        return std::make_unique<ModelChooserModel>(
            collecting, ModelChooserModel::Sources{recommendations.get(), &setup, &runner, &control},
            facts(), actions());
    }
};
