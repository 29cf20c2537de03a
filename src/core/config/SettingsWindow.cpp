// Settings of the window and its pages: one reader and one writer per key,
// with the key's default and checks.

#include "core/config/Settings.h"

#include "core/platform/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace Settings {

namespace {

// None when the value is missing, not readable as a double, NaN or infinite, so callers never get
// an infinite width.
std::optional<double> finite(const QString &key)
{
    const std::optional<double> stored = UserDefaults::doubleValue(key);
    if (!stored || !std::isfinite(*stored))
        return std::nullopt;
    return stored;
}

// The two store keys of one table's sort choice, and the values used while those keys are unset.
struct SortKeys {
    QString column;
    QString ascending;
    QString defaultColumn;
    bool defaultAscending;
};

// The engines table stores under "sortKey", the others under "sortColumn". Engines default to name
// ascending; versions and overview default to descending by version and started. A value that no
// case names gives empty keys.
SortKeys sortKeys(Table table)
{
    switch (table) {
    case Table::engines:
        return {QStringLiteral("ui.engines.sortKey"), QStringLiteral("ui.engines.sortAscending"), QStringLiteral("name"), true};
    case Table::versions:
        return {QStringLiteral("ui.versions.sortColumn"), QStringLiteral("ui.versions.ascending"),
                QStringLiteral("version"), false};
    case Table::overview:
        return {QStringLiteral("ui.overview.sortColumn"), QStringLiteral("ui.overview.ascending"),
                QStringLiteral("started"), false};
    }
    return {};
}

} // namespace

// Onboarding counts as not done until a true is stored.
bool onboardingDone() { return UserDefaults::boolValue(QStringLiteral("onboarding.done")).value_or(false); }
void setOnboardingDone() { UserDefaults::set(QStringLiteral("onboarding.done"), true); }

bool openWindowAtLaunch() { return UserDefaults::boolValue(QStringLiteral("ui.openWindowAtLaunch")).value_or(true); }
void setOpenWindowAtLaunch(bool on) { UserDefaults::set(QStringLiteral("ui.openWindowAtLaunch"), on); }

// Page and panel names are stored as raw text, with none when unset; deciding what a name means is
// left to the caller.
std::optional<QString> pageName() { return UserDefaults::string(QStringLiteral("ui.page")); }
void setPageName(const QString &raw) { UserDefaults::set(QStringLiteral("ui.page"), raw); }
std::optional<QString> sidePanelName() { return UserDefaults::string(QStringLiteral("ui.panel")); }
void setSidePanelName(const QString &raw) { UserDefaults::set(QStringLiteral("ui.panel"), raw); }
std::optional<QString> lastSidePanelName() { return UserDefaults::string(QStringLiteral("ui.panel.last")); }
void setLastSidePanelName(const QString &raw) { UserDefaults::set(QStringLiteral("ui.panel.last"), raw); }

// Finite values only, with negatives raised to 0: a stored -40 gives 0.
std::optional<double> ordersWidth()
{
    const std::optional<double> stored = finite(QStringLiteral("ui.orders.width"));
    if (!stored)
        return std::nullopt;
    return std::max(*stored, 0.0);
}
void setOrdersWidth(double width) { UserDefaults::set(QStringLiteral("ui.orders.width"), width); }

// The window frame is stored as a map with x, y, width and height; one missing or unfit entry
// voids the whole place.
std::optional<QRect> windowPlace()
{
    const QVariant stored = UserDefaults::object(QStringLiteral("ui.window"));
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap place = stored.toMap();
    int values[4] = {};
    const char *names[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        // Whole numbers of a sensible size only; a text or a fraction is no place.
        const QVariant value = place.value(QString::fromLatin1(names[i]));
        // A missing entry gives an invalid QVariant, whose type matches none of these, so it fails
        // here as well.
        const int type = value.typeId();
        if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::Double)
            return std::nullopt;
        const double number = value.toDouble();
        // 1280.0 passes and becomes 1280; 1280.5 fails the floor test; 250000 fails the bound of
        // 100000. The bound also keeps the int conversion in range.
        if (!std::isfinite(number) || number != std::floor(number) || std::abs(number) > 100000)
            return std::nullopt;
        values[i] = int(number);
    }
    // The position may be zero or negative, but the size must be positive: a width of 0 gives
    // none.
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}
// Writes the four values as ints, a type the reader's check accepts.
void setWindowPlace(const QRect &place)
{
    UserDefaults::set(QStringLiteral("ui.window"), QVariantMap{{QStringLiteral("x"), place.x()},
                                                               {QStringLiteral("y"), place.y()},
                                                               {QStringLiteral("width"), place.width()},
                                                               {QStringLiteral("height"), place.height()}});
}

// Unlike ordersWidth, there is no lower bound: a stored negative width comes back as it is.
std::optional<double> recipeWidth() { return finite(QStringLiteral("ui.recipeWidth")); }
void setRecipeWidth(double width) { UserDefaults::set(QStringLiteral("ui.recipeWidth"), width); }
// Removing the key makes recipeWidth give none again.
void clearRecipeWidth() { UserDefaults::remove(QStringLiteral("ui.recipeWidth")); }

bool recipeOptionsExpanded() { return UserDefaults::boolValue(QStringLiteral("ui.recipeOptions")).value_or(false); }
void setRecipeOptionsExpanded(bool expanded) { UserDefaults::set(QStringLiteral("ui.recipeOptions"), expanded); }

bool confirmDelete() { return UserDefaults::boolValue(QStringLiteral("ui.confirmDelete")).value_or(true); }
void setConfirmDelete(bool confirm) { UserDefaults::set(QStringLiteral("ui.confirmDelete"), confirm); }

// Each part falls back on its own, so a stored column with no direction still uses the table's
// default direction.
SortChoice sortChoice(Table table)
{
    const SortKeys keys = sortKeys(table);
    return {UserDefaults::string(keys.column).value_or(keys.defaultColumn),
            UserDefaults::boolValue(keys.ascending).value_or(keys.defaultAscending)};
}

void setSortColumn(Table table, const QString &column) { UserDefaults::set(sortKeys(table).column, column); }
void setSortAscending(Table table, bool ascending) { UserDefaults::set(sortKeys(table).ascending, ascending); }

// Empty text when nothing is stored.
QString enginesLocationName() { return UserDefaults::string(QStringLiteral("ui.engines.location")).value_or(QString()); }
void setEnginesLocationName(const QString &raw) { UserDefaults::set(QStringLiteral("ui.engines.location"), raw); }
QString enginesStateName() { return UserDefaults::string(QStringLiteral("ui.engines.state")).value_or(QString()); }
void setEnginesStateName(const QString &raw) { UserDefaults::set(QStringLiteral("ui.engines.state"), raw); }

} // namespace Settings
