#pragma once

#include "FakeTools.h"
#include "QuietStore.h"
#include "RecordingEngines.h"
#include "StorePieces.h"
#include "TestEnv.h"
#include "core/config/Engine.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/DataFolder.h"
#include "core/service/JobStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

// One isolated engine control: fresh XDG and home folders, a store without
// server whose local engines record their calls, pauses of 10 ms a second,
// and a closing check that only notes which engine it checked.
struct ControlFixture {
    TestEnv env;
    std::shared_ptr<RecordingEngines::State> engines = std::make_shared<RecordingEngines::State>();
    std::unique_ptr<StorePieces> pieces = std::make_unique<StorePieces>(nullptr, std::make_shared<RecordingEngines>(engines));
    std::unique_ptr<JobStore> store = std::make_unique<JobStore>(pieces->storeOptions(quietStore()));
    EngineControl control;  // gone before the store and its engines, as in the core
    QStringList refreshed;
    QString record;  // where the fake tools record their calls

    // Installs of other rooms go to `installers` (none: they fail with their texts).
    explicit ControlFixture(EngineControl::Installers installers = {})
        : control(*store, *pieces->engines, std::move(installers))
    {
        record = env.root() + QStringLiteral("/calls");
        control.setSecondForTesting(10);
        // The fake programs stand in for every kind, those of the other platform included.
        control.setPlatformRuleForTesting([](EngineKind) { return true; });
        control.setRefresher([this](EngineControl *, Engine engine) -> QCoro::Task<void> {
            refreshed << engine.id;
            co_return;
        });
    }

    QString home() const { return QDir::homePath(); }
    QStringList calls() const { return FakeTools::calls(record); }

    // The setup log's lines without their time stamps.
    static QStringList setupLog()
    {
        QFile file(DataFolder::logs() + QStringLiteral("/setup.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines << line.section(u' ', 1);
        return lines;
    }

    static Engine builtIn(const QString &id) { return *Engine::find(id); }
    static Engine engine(const QString &id, EngineKind kind, const QString &baseURL = {})
    {
        Engine e;
        e.id = id;
        e.name = id;
        e.kind = kind;
        e.baseURL = baseURL;
        return e;
    }
};

// Every activity text an engine control shows for `key` while it is watched
// (the progress first, when there is one).
struct ActivityLog {
    QObject context;
    QStringList texts;
    ActivityLog(EngineControl &control, const QString &key)
    {
        QObject::connect(&control, &EngineControl::changed, &context, [this, &control, key] {
            if (!control.activity().contains(key))
                return;
            const EngineControl::Activity now = control.activity().value(key);
            const QString text = (now.progress ? QString::number(*now.progress) + " " : QString()) + now.text;
            if (texts.isEmpty() || texts.last() != text)
                texts << text;
        });
    }
    bool saw(const QString &text) const { return texts.contains(text); }
};

// Files and folders in the freedesktop Trash of the test's data folder.
inline QStringList trashed()
{
    return QDir(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash/files"))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
