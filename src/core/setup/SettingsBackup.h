#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class EngineControl;

// Saving the settings with the voice samples into one XML property list, and
// loading such a file again. The panels and alerts live with the setup's
// views; everything here runs without them.
namespace SettingsBackup {

inline const QString formatID = QStringLiteral("de.brennik.Tessro.settings");
constexpr qint64 formatVersion = 1;

// Keys that stay with this computer: "VelmKit.", "NS", "draft." and "Apple"
// prefixes, and "ui.page".
bool isExcludedKey(const QString &key);
// The stored settings without the excluded keys.
QVariantMap currentSettings();
// Every regular file below the voice folder (links and ".DS_Store" left out)
// by its path relative to it, with its bytes.
QMap<QString, QByteArray> voiceFiles();

// Writes the backup to `path` atomically; throws SetupTools::SetupError.
void write(const QString &path, const QDateTime &created = QDateTime::currentDateTimeUtc());
// The root of a backup file. Throws SetupTools::SetupError: the file system's
// text for an unreadable file, "„<name>“ ist keine Sicherung von Tessro." for
// anything that is no property list with the format id and a "settings"
// dictionary, and the newer-version text for a "formatVersion" of 2 or more.
QVariantMap read(const QString &path);

// The number of entries of the JSON array stored as data under `key`; 0 for anything else.
int countEntries(const QString &key, const QVariantMap &settings);
// "<n> Anlässe, <n> Engines, <n> Anwendungsschlüssel"
QString summary(const QVariantMap &settings);
// The voice files of a backup root (entries that are not data left out).
QMap<QString, QByteArray> voiceFilesOf(const QVariantMap &root);
// Whether a voice file key may be written: relative, no empty, "." or ".."
// piece, no backslash or control character.
bool isSafeVoiceKey(const QString &key);

// Replaces this computer's settings (excluded keys stay) with the backup's
// and writes its voice files into the voice folder: only safe keys, never
// through a link, never outside the folder. Failures of single files are
// skipped.
void apply(const QVariantMap &settings, const QMap<QString, QByteArray> &voiceFiles);

// "Tessro-Einstellungen <instance name> <yyyy-MM-dd of `nowUtc` in UTC>.plist"
QString proposedFileName(const QDateTime &nowUtc = QDateTime::currentDateTimeUtc());
// The informative text after a successful save.
QString savedText(const QVariantMap &settings, const QString &fileName);
// The confirmation before loading: its message and informative text.
QString loadQuestion(const QVariantMap &root);
QString loadDetails(const QVariantMap &root);

// Starts this program again once this process has ended (no shell text is
// built from a path: the program and the process id are arguments of a fixed
// script), then ends the application through `end` (endApplication).
// TESSRO_RELAUNCH_PROGRAM names another program to start (tests).
void startAgainAfterExit(const std::function<void()> &end = {});
// The arguments of /bin/sh that start `program` once the process `pid` has ended.
QStringList restartArguments(const QString &program, qint64 pid);
// Every local engine stopped (EngineControl::stopLocalEngines), then startAgainAfterExit.
void relaunch(EngineControl &control, const std::function<void()> &end = {});
// Ends the application through `end`, which the window hands down (tests count
// it); QCoreApplication::quit when there is none.
void endApplication(const std::function<void()> &end);

} // namespace SettingsBackup
