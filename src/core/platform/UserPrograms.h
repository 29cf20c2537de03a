#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Programs the user installed: looked for in ~/Applications, then /opt, then
// the folders of PATH.
namespace UserPrograms {

// The first match: in ~/Applications and /opt an entry whose name begins
// with one of `names` (ignoring case, so "LM-Studio-0.3.AppImage" matches
// "LM-Studio"); in PATH an executable file named exactly one of `commands`.
std::optional<QString> find(const QStringList &names, const QStringList &commands);

} // namespace UserPrograms
