/*
 * Decides which folders a reset or an uninstall moves to the Trash, measures them, and carries out
 * the reset. The path checks compare resolved paths, so links and "..", and folders that do not
 * exist yet, compare alike. performData keeps a fixed order: it sets the flag, stops the engines,
 * takes the folder list while the settings still exist, removes the data, logs the program's fate,
 * trashes the folders and, when uninstalling, turns off the login item and trashes the program.
 * perform then restarts the application or ends it.
 */
#include "core/setup/FactoryReset.h"

#include "core/config/EnginePlatform.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/Autostart.h"
#include "core/platform/DataFolder.h"
#include "core/platform/FolderSize.h"
#include "core/platform/SetupTools.h"
#include "core/setup/SettingsBackup.h"
#include "core/setup/SetupManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <atomic>

namespace FactoryReset {

namespace {
// Only ever stored true, so inProgress stays true for the rest of the process once a reset has
// begun.
std::atomic<bool> resetting{false};

// The canonical path, or the cleaned one for a path that does not exist.
QString resolved(const QString &path)
{
    // canonicalFilePath resolves links and is empty for a path that does not exist; the fallback
    // is then the cleaned absolute path.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

bool isStrictlyBelow(const QString &path, const QString &folder)
{
    const QString p = resolved(path);
    const QString f = resolved(folder);
    // The appended slash keeps "/data/App2" from counting as below "/data/App", and the length
    // check requires at least one character after that slash.
    return p.startsWith(f + u'/') && p.size() > f.size() + 1;
}
} // namespace

bool inProgress() { return resetting.load(); }

QStringList engineFolders()
{
    QStringList folders;
    // The fixed order here is the order trashList returns.
    for (const char *name : {"Python", "Engines", "Models", "Tools"})
        folders << DataFolder::path(QString::fromLatin1(name));
    return folders;
}

QStringList userFolders()
{
    QStringList candidates{DataFolder::images(), DataFolder::audio(), DataFolder::path(QStringLiteral("Text"))};
    // An output folder elsewhere, or the data folder itself, is never offered, so a reset only
    // reaches folders inside the data folder.
    for (const QString &output : {Settings::imageFolder(), Settings::audioFolder()})
        if (isStrictlyBelow(output, DataFolder::root()))
            candidates << output;
    QStringList folders;
    QSet<QString> seen;
    for (const QString &folder : candidates) {
        // The key is the resolved path, so an output folder that is Images itself or a link to it
        // counts once, under its first spelling; folders that do not exist are dropped.
        const QString key = resolved(folder);
        if (seen.contains(key) || !QFileInfo::exists(folder))
            continue;
        seen.insert(key);
        folders << folder;
    }
    return folders;
}

qint64 folderBytes(const QStringList &folders)
{
    qint64 total = 0;
    for (const QString &folder : folders)
        total += FolderSize::allocated(folder);
    return total;
}

bool holdsFiles(const QStringList &folders)
{
    for (const QString &folder : folders) {
        // The first file found ends the walk; folders that hold only empty subfolders, or do not
        // exist, give false.
        QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        if (walk.hasNext())
            return true;
    }
    return false;
}

QStringList trashList(bool uninstall, bool engines, bool userFiles)
{
    // The whole data folder goes as one item; it already holds every engine and user folder.
    if (uninstall && engines && userFiles)
        return {DataFolder::root()};
    QStringList list;
    if (engines)
        list += engineFolders();
    if (userFiles)
        list += userFolders();
    return list;
}

void trash(const QString &path)
{
    const QFileInfo info(path);
    // A broken link reports false for exists() but is still moved, because isSymLink holds.
    if (!info.exists() && !info.isSymLink())
        return;
    if (!QFile::moveToTrash(path))
        SetupTools::log(QStringLiteral("Papierkorb: ") + path + QStringLiteral(" ließ sich nicht verschieben."));
}

bool mayTrashProgram(const QString &program)
{
    // The home folder itself, any place outside home (such as a system-wide install) and anything
    // inside the data folder all make it stay.
    return !program.isEmpty() && isStrictlyBelow(program, QDir::homePath()) && !isStrictlyBelow(program, DataFolder::root());
}

void logProgramStays(const QString &program)
{
    SetupTools::log(QStringLiteral("Tessro liegt unter ") + program
                    + QStringLiteral(" und bleibt – bitte mit der Paketverwaltung entfernen."));
}

bool uninstallProgram(const QString &program)
{
    if (!mayTrashProgram(program)) {
        logProgramStays(program);
        return false;
    }
    // True only when the program passed mayTrashProgram and the move succeeded.
    if (!QFile::moveToTrash(program)) {
        SetupTools::log(QStringLiteral("Papierkorb: ") + program + QStringLiteral(" ließ sich nicht verschieben."));
        return false;
    }
    return true;
}

void performData(EngineControl &control, bool uninstall, bool engines, bool userFiles)
{
    resetting.store(true);
    control.stopLocalEngines();
    // The list is taken before the settings go: the output folders are settings.
    const QStringList folders = trashList(uninstall, engines, userFiles);
    SetupManager::removeData();
    // The program's fate is written to the log before the folders go, so that
    // the line goes with the data folder instead of making it anew.
    const QString program = QCoreApplication::applicationFilePath();
    // Decided before the folders go; the program itself is trashed last, after the login item is
    // off.
    const bool programGoes = uninstall && mayTrashProgram(program);
    if (uninstall && !programGoes)
        logProgramStays(program);
    for (const QString &folder : folders)
        trash(folder);
    if (uninstall) {
        Autostart::disable();
        if (programGoes)
            trash(program);
    }
}

void perform(EngineControl &control, bool uninstall, bool engines, bool userFiles, const std::function<void()> &end)
{
    performData(control, uninstall, engines, userFiles);
    if (uninstall)
        SettingsBackup::endApplication(end);
    else
        SettingsBackup::startAgainAfterExit(end);
}

// The upper bound is exclusive, so the code is one of 1 to 9, never 0.
QString drawCode() { return QString::number(QRandomGenerator::system()->bounded(1, 10)); }

bool codeMatches(const QString &typed, const QString &code)
{
    // Only spaces and tabs are trimmed, not line breaks: " 7\t" matches "7", "7\n" does not, and
    // an empty code never matches.
    qsizetype start = 0;
    qsizetype end = typed.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(typed.at(start)))
        ++start;
    while (end > start && blank(typed.at(end - 1)))
        --end;
    return !code.isEmpty() && typed.mid(start, end - start) == code;
}

QString programsStayNote()
{
    QStringList names;
    for (EngineKind kind : {EngineKind::lmStudio, EngineKind::ollama, EngineKind::omlx})
        if (EngineKinds::runsHere(kind))
            names.append(EngineKinds::title(kind));
    const QString last = names.takeLast();
    // Three names give "A, B und A3"-style text, the last joined with " und "; a single name
    // stands alone.
    const QString programs = names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" und ") + last;
    return QStringLiteral("Die angehakten Ordner kommen in den Papierkorb. ") + programs
           + QStringLiteral(" sind eigene Programme und bleiben – die entfernst du auf der Seite „Engines“.");
}

} // namespace FactoryReset
