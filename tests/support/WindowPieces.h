#pragma once

#include "core/api/text/TextTester.h"
#include "core/engines/control/EngineControl.h"
#include "core/setup/EngineUpdates.h"
#include "core/setup/SetupRunner.h"
#include "ui/app/PagePieces.h"

// What a window under test works with when the test hands it nothing else:
// collaborators of the test's own, made with it and gone with it; the
// service's pieces stay null.
struct WindowPieces {
    SetupRunner runner{&EngineControl::shared()};
    EngineUpdates updates{&EngineControl::shared()};
    TextTester tester;

    PagePieces pieces()
    {
        PagePieces made;
        made.runner = &runner;
        made.control = &EngineControl::shared();
        made.updates = &updates;
        made.tester = &tester;
        return made;
    }
};
