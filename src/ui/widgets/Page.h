#pragma once

#include <QList>
#include <QString>
#include <optional>

// The twelve pages of the main window, in the order they are listed everywhere.
// The first four are the order pages.
enum class Page { text, image, speech, music, monitor, setup, engines, roles, generator, apps, log, service };

namespace Pages {

const QList<Page> &all();
QString rawValue(Page page);
// Exact, case-sensitive match of a raw value; none for any other text.
std::optional<Page> fromRawValue(const QString &raw);
QString title(Page page);
// Name of the page's symbol in the symbols resource (":/symbols/<name>.svg").
QString icon(Page page);
bool isOrderPage(Page page);

// The window's selected page under "ui.page"; `image` when missing or unknown.
Page stored();
void store(Page page);

} // namespace Pages
