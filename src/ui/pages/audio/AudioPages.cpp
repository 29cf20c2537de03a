/*
 * Installs the Speech and Music page constructors into the shared frame hooks. The factory set up
 * earlier is kept and called for every other page; it yields null when none exists.
 */
#include "ui/pages/audio/AudioPages.h"

#include "core/service/JobStore.h"
#include "ui/app/FrameHooks.h"
#include "ui/pages/audio/MusicOccasion.h"
#include "ui/pages/audio/SpeechOccasion.h"

namespace AudioPages {

void install()
{
    FrameHooks &hooks = FrameHooks::shared();
    FrameHooks::PageFactory previous = hooks.pageFactory;
    hooks.pageFactory = [previous](Page page) -> QWidget * {
        if (page == Page::speech)
            return new SpeechOccasion(JobStore::current());
        if (page == Page::music)
            return new MusicOccasion(JobStore::current());
        return previous ? previous(page) : nullptr;
    };
}

} // namespace AudioPages
