#pragma once

#include <functional>
#include <memory>

class AudioTextService;
class EngineControl;
class EngineUpdates;
class ImageTextService;
class JobActions;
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

// What the window's parts share, handed down as one value: the pieces the
// application core made (the store as the window's side of it, the request
// log, the text slots, the local engines, the service host, the load
// readings, the recommendation list, the setup manager, the setup runner,
// engine control, the engines' version table and the Text page's tester) and
// the window's own, made by TessroApp for the application's life (the
// Speech page's sample player, the workspace, the window state, the order
// pages' model lists and the writing aids' text services). A part takes it in
// its constructor, keeps what it reads and hands the same value to the parts
// it makes, so a piece a leaf needs is one field here, not a parameter on
// every constructor on the way down. Any may be null where a test does not
// need it; for a window the workspace, the window state and the model lists
// never are.
struct WindowPieces {
    JobActions *store = nullptr;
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
    VoicePreview *voicePreview = nullptr;
    // How a reset, an uninstall or loaded settings end this run (none: QCoreApplication::quit).
    std::function<void()> endApplication{};
    Workspace *workspace = nullptr;
    WindowState *windowState = nullptr;
    ModelChoiceLists *modelChoices = nullptr;
    std::shared_ptr<AudioTextService> audioText{};
    std::shared_ptr<ImageTextService> imageText{};
};
