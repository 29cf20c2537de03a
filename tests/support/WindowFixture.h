#pragma once

#include "ControlPieces.h"
#include "core/api/text/TextTester.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/control/ModelChoices.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"
#include "ui/app/PagePieces.h"
#include "ui/pages/audio/AudioTextService.h"
#include "ui/pages/audio/VoicePreview.h"
#include "ui/pages/image/ImageTextService.h"
#include "ui/widgets/WindowState.h"
#include "ui/widgets/Workspace.h"

// What a window under test works with when the test hands it nothing else:
// collaborators of the test's own, made with it and gone with it (the window
// state reads the stored values as they are when it is made); engine control
// and the text tester work with a store of their own, the window gets none
// of the service's pieces.
struct WindowFixture {
    ControlPieces core;
    EngineControl &control = core.control;
    SetupManager setup{&control};
    SetupRunner runner{&setup, &control};
    EngineUpdates updates{&setup, &control};
    TextTester tester{&core.store, core.pieces.service()};
    VoicePreview voicePreview;
    Workspace workspace;
    WindowState windowState;
    ModelChoiceLists modelChoices;
    std::shared_ptr<AudioTextService> audioText = AudioTextService::roleService(&control);
    std::shared_ptr<ImageTextService> imageText = ImageTextService::roleService(&control);

    PagePieces pieces()
    {
        PagePieces made;
        made.setup = &setup;
        made.runner = &runner;
        made.control = &control;
        made.updates = &updates;
        made.tester = &tester;
        made.voicePreview = &voicePreview;
        made.workspace = &workspace;
        made.windowState = &windowState;
        made.modelChoices = &modelChoices;
        made.audioText = audioText;
        made.imageText = imageText;
        return made;
    }
};
