/*
 * Maps each Page to its raw settings name, German title and symbol name through one table that is
 * indexed by the enum's integer value, and reads and writes the window's selected page through
 * Settings. Every lookup by page depends on the table rows being in enum order.
 */
#include "ui/widgets/Page.h"

#include "core/config/Settings.h"

#include <array>

namespace {

struct PageInfo {
    Page page;
    const char *raw;
    const char *title;
    const char *icon;
};

// Rows must stay in the enum's declaration order, because info indexes by the enum value. A new
// page needs a row at the same position and a new array size.
const std::array<PageInfo, 12> kPages{{
    {Page::text, "text", "Text", "chat-text"},
    {Page::image, "image", "Bild", "image"},
    {Page::speech, "speech", "Sprache", "soundwave"},
    {Page::music, "music", "Musik", "music-note"},
    {Page::monitor, "monitor", "Auslastung", "speedometer2"},
    {Page::setup, "setup", "Einrichtungsassistent", "box-seam"},
    {Page::engines, "engines", "Engines", "cpu"},
    {Page::roles, "roles", "Anlässe", "person-badge"},
    {Page::generator, "generator", "Generator", "magic"},
    {Page::apps, "apps", "Anwendungen", "key"},
    {Page::log, "log", "Protokoll", "card-list"},
    {Page::service, "service", "Dienst", "hdd-rack"},
}};

const PageInfo &info(Page page) { return kPages[static_cast<size_t>(page)]; }

} // namespace

namespace Pages {

const QList<Page> &all()
{
    // Built once, on the first call, from the table, so the list follows enum order.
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
// Text, image, speech and music are values 0 to 3. Inserting a page before music would shift this
// boundary.
bool isOrderPage(Page page) { return static_cast<int>(page) < 4; }

// Linear scan over the twelve rows; "Text" finds nothing, since "text" is the stored form.
std::optional<Page> fromRawValue(const QString &raw)
{
    for (const auto &p : kPages)
        if (raw == QLatin1String(p.raw))
            return p.page;
    return std::nullopt;
}

// A name that is missing or no longer matches, such as an old page's raw value, falls back to
// image.
Page stored()
{
    if (auto raw = Settings::pageName())
        if (auto page = fromRawValue(*raw))
            return *page;
    return Page::image;
}

void store(Page page) { Settings::setPageName(rawValue(page)); }

} // namespace Pages
