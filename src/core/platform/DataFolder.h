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

// Keeps what Tessro stores private to the user, the way the settings file is:
// from now on every folder this process (and the engines it starts) makes is
// 0700 and every file 0600 (the file-creation mask 077); the data folder is
// made 0700, and an existing one, with the entries directly in it, loses
// every right of group and others. Called once at start, before anything is
// written. Returns false when the data folder could not be made or tightened.
bool makePrivate();

// `absolute` named for a client: relative to the data folder ("Images/…")
// when it lies inside it, else its last part; never a home folder's path.
QString shownPath(const QString &absolute);

// "Der Ordner <folder> ließ sich nicht anlegen.", the folder named by shownPath.
QString folderNotMade(const QString &folder);

} // namespace DataFolder
