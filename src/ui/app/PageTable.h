#pragma once

#include "ui/app/PagePieces.h"
#include "ui/pages/models/ModelChooserModel.h"
#include "ui/widgets/Page.h"
#include "ui/widgets/SidePanel.h"

#include <functional>

class QWidget;

// What the main window shows, built here and nowhere else: one builder per
// page, one per side panel, and the first-run wizard.
namespace PageTable {

// The widget of the page, made once with the window (the administration
// pages and the setup page hold a host that makes the page anew on each visit).
QWidget *page(Page page, const PagePieces &pieces);
// The API or monitor panel; null for the others.
QWidget *panel(SidePanel panel, const PagePieces &pieces);
// The first-run wizard; `close` runs when it finishes.
QWidget *wizard(std::function<void()> close, const PagePieces &pieces);
// What the model chooser works with.
ModelChooserModel::Sources chooserSources(const PagePieces &pieces);

} // namespace PageTable
