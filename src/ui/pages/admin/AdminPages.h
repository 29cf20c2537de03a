#pragma once

#include "ui/widgets/Page.h"
#include "ui/widgets/WindowPieces.h"

class QWidget;

// The five administration pages for the window frame: each is made anew
// whenever the window shows it and dropped when it leaves the view.
namespace AdminPages {

// The host of the page, or null for a page that is not an administration
// page. The log pages read the pieces' request log, the service page their
// store, local engines and host, the roles page their engine control.
QWidget *make(Page page, const WindowPieces &pieces);

} // namespace AdminPages
