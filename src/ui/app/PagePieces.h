#pragma once

#include "ui/app/Readiness.h"

#include <functional>
#include <optional>
#include <memory>

class AudioTextService;
class ImageTextService;

class JobStore;
class EngineControl;
class EngineUpdates;
class LocalEngines;
struct ModelChoiceLists;
class Recommendations;
class RequestLog;
class ServiceHost;
class SetupManager;
class SetupRunner;
class SystemMonitor;
class TextSlots;
class TextTester;
class VoicePreview;
class WindowState;
class Workspace;

// What the window's pages, panels and wizard work with, as the application
// core made them: the store, the request log, the text slots, the local
// engines, the service host, the load readings, the recommendation list, the
// setup manager, the setup runner, engine control, the engines' version
// table and the Text page's tester; and the window's own, made by TessroApp.
// Any may be null; the window hands each page the pieces it reads, so no page
// reaches one through another.
struct PagePieces {
    JobStore *store = nullptr;
    RequestLog *requestLog = nullptr;
    TextSlots *textSlots = nullptr;
    LocalEngines *engines = nullptr;
    ServiceHost *host = nullptr;
    SystemMonitor *monitor = nullptr;
    Recommendations *recommendations = nullptr;
    SetupManager *setup = nullptr;
    SetupRunner *runner = nullptr;
    EngineControl *control = nullptr;
    EngineUpdates *updates = nullptr;
    TextTester *tester = nullptr;
    // The Speech page's sample player; made by TessroApp, since it lives among the window's rooms.
    VoicePreview *voicePreview = nullptr;
    // How a reset, an uninstall or loaded settings end this run (none: QCoreApplication::quit).
    std::function<void()> endApplication;
    // The window's state objects, made by TessroApp and kept for the application's life (a window made
    // again finds the pages' choices as they were). Never null for a window.
    Workspace *workspace = nullptr;
    WindowState *windowState = nullptr;
    // Whether an occasion can run now (none: Readiness::systemSource with engine control).
    std::optional<Readiness::Source> readiness;
    // The order pages' model lists (fetched once for the application's life) and the text services of the
    // writing aids of the Speech and Music pages and of the Image page, made by TessroApp. Never null for a window.
    ModelChoiceLists *modelChoices = nullptr;
    std::shared_ptr<AudioTextService> audioText;
    std::shared_ptr<ImageTextService> imageText;
};
