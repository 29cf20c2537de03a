#pragma once

#include "ui/app/Page.h"
#include "ui/app/SidePanel.h"

#include <QWidget>
#include <functional>

// What the frame shows where the owning subsystem has not put its own widget:
// a page's title, the panel's name, and the first-run welcome whose button
// marks the first run as done and closes it.
namespace Placeholders {

QWidget *page(Page page);
QWidget *panel(SidePanel panel);
// At least 780 × 560; its button sets "onboarding.done" and then calls `close`.
QWidget *wizard(std::function<void()> close);

} // namespace Placeholders
