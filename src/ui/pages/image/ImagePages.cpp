/*
 * Wraps the shared page factory so the Image page becomes an ImageOccasion over the current job
 * store, and every other page is passed to the factory installed before it.
 */
#include "ui/pages/image/ImagePages.h"

#include "core/service/JobStore.h"
#include "ui/app/FrameHooks.h"
#include "ui/pages/image/ImageOccasion.h"

namespace ImagePages {

void install()
{
    FrameHooks &hooks = FrameHooks::shared();
    FrameHooks::PageFactory previous = hooks.pageFactory;
    // With no earlier factory, every page but the Image page gets no widget.
    hooks.pageFactory = [previous](Page page) -> QWidget * {
        if (page == Page::image)
            return new ImageOccasion(JobStore::current());
        return previous ? previous(page) : nullptr;
    };
}

} // namespace ImagePages
