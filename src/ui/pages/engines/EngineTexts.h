#pragma once

#include "core/config/Engine.h"

#include <QString>
#include <QStringList>

// The fixed German texts of the engine detail pane, its models section and
// its dialogs, by kind. Paths come from the data folder and oMLX's settings.
namespace EngineTexts {

// Two OpenAI-compatible base addresses of commercial services (examples in
// prompts and help texts) and the first one's name.
QString firstExampleAddress();
QString firstExampleName();
QString secondExampleAddress();

// The help text of the pane's state section (and part of its first footer).
// For a kind that cannot run on this system: that, and what does its work here.
QString helpText(const Engine &engine);
// The footer of the section "Engine".
QString engineFooter(const Engine &engine);
// The value of the row "Läuft"; "nein – gibt es für dieses System nicht" for a
// kind that cannot run here.
QString runningText(const Engine &engine, bool running, bool reachable);
QString dialectLabel(ImageDialect dialect);

// The models section of the kinds reached by address.
QString modelsHeader(EngineKind kind);
QString modelsFooter(const Engine &engine);
QString loadPlaceholder(EngineKind kind);
// What the models section says while it lists no model: "keine Modelle" from
// an engine that answered, else the engine's state as its row on the Engines
// page says it ("– (Installation fehlgeschlagen)", "– (nicht erreichbar)" …).
QString noModelsText(bool answered, const QString &state);
// The web address of Ollama's model library.
QString ollamaLibrary();

// The delete question of a model: who loses it, and that it goes to the Trash.
QString deleteMessage(const QStringList &users);
// The uninstall question of an engine.
QString uninstallKindText(EngineKind kind);
QString uninstallMessage(EngineKind kind, const QStringList &users);
QString uninstallDeepAction(EngineKind kind);

} // namespace EngineTexts
