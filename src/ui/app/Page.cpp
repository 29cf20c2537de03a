/*
 * Keeps every page's raw key, German title and icon name in one table, and converts pages to and
 * from the raw keys that store the last shown page in the user defaults.
 */
#include "ui/app/Page.h"

#include "core/platform/UserDefaults.h"

#include <array>

namespace {

struct PageInfo {
    Page page;
    const char *raw;
    const char *title;
    const char *icon;
};

// info() indexes this table by the enum value, so the rows must stay in the enum's order.
const std::array<PageInfo, 12> kPages{{
    {Page::text, "text", "Text", "text.bubble"},
    {Page::image, "image", "Bild", "photo"},
    {Page::speech, "speech", "Sprache", "waveform"},
    {Page::music, "music", "Musik", "music.note"},
    {Page::monitor, "monitor", "Auslastung", "gauge.with.dots.needle.67percent"},
    {Page::setup, "setup", "Einrichtungsassistent", "shippingbox"},
    {Page::engines, "engines", "Engines", "cpu"},
    {Page::roles, "roles", "Anlässe", "theatermasks"},
    {Page::generator, "generator", "Generator", "wand.and.stars"},
    {Page::apps, "apps", "Anwendungen", "key"},
    {Page::log, "log", "Protokoll", "list.bullet.rectangle"},
    {Page::service, "service", "Dienst", "server.rack"},
}};

const PageInfo &info(Page page) { return kPages[static_cast<size_t>(page)]; }

const QString kPageKey = QStringLiteral("ui.page");

} // namespace

namespace Pages {

const QList<Page> &all()
{
    static const QList<Page> pages = [] {
        QList<Page> list;
        for (const auto &p : kPages)
            list.append(p.page);
        return list;
    }();
    return pages;
}

QString rawValue(Page page) { return QString::fromUtf8(info(page).raw); }
QString title(Page page) { return QString::fromUtf8(info(page).title); }
QString icon(Page page) { return QString::fromUtf8(info(page).icon); }
// Counts the first four enum values as order pages; with the table in enum order, these are text,
// image, speech and music.
bool isOrderPage(Page page) { return static_cast<int>(page) < 4; }

std::optional<Page> fromRawValue(const QString &raw)
{
    for (const auto &p : kPages)
        if (raw == QLatin1String(p.raw))
            return p.page;
    return std::nullopt;
}

// A missing key or an unknown value falls back to the image page. The match is exact, so a stored
// "text" gives the text page, while "Text" gives image.
Page stored()
{
    if (auto raw = UserDefaults::string(kPageKey))
        if (auto page = fromRawValue(*raw))
            return *page;
    return Page::image;
}

void store(Page page) { UserDefaults::set(kPageKey, rawValue(page)); }

} // namespace Pages
