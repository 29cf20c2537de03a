#pragma once

#include <QString>

// Everything Tessro keeps on disk lives below one data folder,
// $XDG_DATA_HOME/Tessro (default ~/.local/share/Tessro). Every path is built
// from these functions; nothing else names a home or a system folder.
namespace DataFolder {

// The data folder itself (not created).
QString root();

// Subfolders of the data folder.
QString engines();
QString models();
QString python();
QString voices();
QString images();
QString audio();
QString logs();

// root() + "/" + relative.
QString path(const QString &relative);

} // namespace DataFolder
