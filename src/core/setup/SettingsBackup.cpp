/*
 * Turns the stored settings and the voice sample files into one property-list backup, and back
 * again. write gathers currentSettings and voiceFiles under a root dictionary with the format id,
 * version, creation time and computer name. read checks a file step by step before returning its
 * root. summary, loadQuestion and loadDetails build the texts shown around saving and loading.
 * apply writes a loaded root's settings and voice files back, checking every voice path before and
 * while it is written. startAgainAfterExit and relaunch restart the program through a fixed shell
 * script once this process has ended.
 */
#include "core/setup/SettingsBackup.h"

#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/DataFolder.h"
#include "core/platform/SetupTools.h"
#include "core/setup/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>
#include <QSaveFile>

using SetupTools::SetupError;

namespace SettingsBackup {

bool isExcludedKey(const QString &key)
{
    // Matched on prefixes, except for the single page key. The same rule filters both saving and
    // replacing, so excluded keys never leave this computer and are never overwritten.
    return key.startsWith(QLatin1String("VelmKit.")) || key.startsWith(QLatin1String("NS"))
        || key.startsWith(QLatin1String("draft.")) || key.startsWith(QLatin1String("Apple"))
        || key == QLatin1String("ui.page");
}

QVariantMap currentSettings()
{
    return Settings::storedValues([](const QString &key) { return !isExcludedKey(key); });
}

QMap<QString, QByteArray> voiceFiles()
{
    QMap<QString, QByteArray> files;
    const QString root = DataFolder::voices();
    // A voice folder that is itself a link yields no files at all.
    if (QFileInfo(root).isSymLink())
        return files;
    // Links are neither followed into nor saved.
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Directories are listed only so the iterator descends into them. Only regular files are
        // kept, and unreadable ones are skipped silently.
        if (info.fileName() == QLatin1String(".DS_Store") || info.isSymLink() || !info.isFile())
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Keys are paths relative to the voice folder with forward slashes, such as a/b.wav; apply
        // later checks them with isSafeVoiceKey.
        files.insert(base.relativeFilePath(info.filePath()), file.readAll());
    }
    return files;
}

void write(const QString &path, const QDateTime &created)
{
    QVariantMap voices;
    const QMap<QString, QByteArray> files = voiceFiles();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        voices.insert(it.key(), it.value());
    QVariantMap root;
    root.insert(QStringLiteral("format"), formatID);
    root.insert(QStringLiteral("formatVersion"), formatVersion);
    root.insert(QStringLiteral("appVersion"), QCoreApplication::applicationVersion());
    // Stored in UTC; loadDetails converts it back to local time for display.
    root.insert(QStringLiteral("created"), created.toUTC());
    root.insert(QStringLiteral("computer"), Settings::instanceName());
    root.insert(QStringLiteral("settings"), currentSettings());
    root.insert(QStringLiteral("voiceFiles"), voices);
    QByteArray bytes;
    try {
        bytes = PropertyList::encode(root);
    } catch (const PropertyList::Error &error) {
        // Encoding errors are turned into SetupError, so callers handle a single exception type.
        throw SetupError(error.text());
    }
    // QSaveFile leaves an existing file untouched unless every byte was written and the commit
    // succeeded.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw SetupError(QStringLiteral("„") + QFileInfo(path).fileName() + QStringLiteral("“ lässt sich nicht schreiben: ")
                         + file.errorString());
}

QVariantMap read(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const QString notABackup = QStringLiteral("„") + name + QStringLiteral("“ ist keine Sicherung von Tessro.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SetupError(QStringLiteral("„") + name + QStringLiteral("“ lässt sich nicht lesen: ") + file.errorString());
    // A file that is too large is refused before it is read into memory.
    if (file.size() > PropertyList::maxBytes)
        throw SetupError(notABackup);
    QVariant parsed;
    try {
        parsed = PropertyList::decode(file.readAll());
    } catch (const PropertyList::Error &) {
        throw SetupError(notABackup);
    }
    if (parsed.metaType().id() != QMetaType::QVariantMap)
        throw SetupError(notABackup);
    const QVariantMap root = parsed.toMap();
    const QVariant format = root.value(QStringLiteral("format"));
    if (root.isEmpty() || format.metaType().id() != QMetaType::QString || format.toString() != formatID)
        throw SetupError(notABackup);
    const QVariant version = root.value(QStringLiteral("formatVersion"));
    const int type = version.metaType().id();
    // A missing or non-integer version passes. An integer of 2 or more, or any unsigned 64-bit
    // value, is treated as newer. For example, formatVersion 1 passes and 2 is refused.
    if ((type == QMetaType::LongLong && version.toLongLong() >= 2) || type == QMetaType::ULongLong)
        throw SetupError(QStringLiteral("Die Sicherung stammt aus einem neueren Tessro. Bitte zuerst Tessro aktualisieren."));
    // Without its settings a backup would empty this computer's settings.
    if (root.value(QStringLiteral("settings")).metaType().id() != QMetaType::QVariantMap)
        throw SetupError(notABackup);
    return root;
}

int countEntries(const QString &key, const QVariantMap &settings)
{
    const QVariant value = settings.value(key);
    if (value.metaType().id() != QMetaType::QByteArray)
        return 0;
    // Invalid JSON gives a null document, which is no array, so the count is 0. Bytes such as
    // [{},{}] count 2.
    const QJsonDocument document = QJsonDocument::fromJson(value.toByteArray());
    return document.isArray() ? int(document.array().size()) : 0;
}

QString summary(const QVariantMap &settings)
{
    return QString::number(countEntries(QStringLiteral("roles"), settings)) + QStringLiteral(" Anlässe, ")
        + QString::number(countEntries(QStringLiteral("engines"), settings)) + QStringLiteral(" Engines, ")
        + QString::number(countEntries(QStringLiteral("server.clients"), settings))
        + QStringLiteral(" Anwendungsschlüssel");
}

QMap<QString, QByteArray> voiceFilesOf(const QVariantMap &root)
{
    QMap<QString, QByteArray> files;
    // A missing or non-dictionary voiceFiles entry converts to an empty map.
    const QVariantMap map = root.value(QStringLiteral("voiceFiles")).toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.value().metaType().id() == QMetaType::QByteArray)
            files.insert(it.key(), it.value().toByteArray());
    return files;
}

bool isSafeVoiceKey(const QString &key)
{
    // For example, a/b.wav passes, while /a, a\b, a//b, ./a and a/../b are refused.
    if (key.isEmpty() || key.startsWith(u'/') || key.contains(u'\\'))
        return false;
    for (const QChar c : key)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    for (const QString &piece : key.split(u'/'))
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            return false;
    return true;
}

namespace {

// Writes one voice file: every folder on its way is made or must be a real
// folder (no link), the file itself must not be a link, and the place must
// lie inside the voice folder once resolved.
void writeVoiceFile(const QString &root, const QString &canonicalRoot, const QString &key, const QByteArray &bytes)
{
    const QStringList pieces = key.split(u'/');
    QString folder = root;
    // Walks every piece but the last, one folder at a time, so a link found on the way stops the
    // write before anything is made through it.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        folder += u'/' + pieces[i];
        const QFileInfo info(folder);
        if (info.isSymLink())
            return;
        // Only the one missing level is created. If mkdir fails, or the place is not a folder
        // afterwards, this file is abandoned without an error.
        if (!info.exists() && !QDir().mkdir(folder))
            return;
        if (!QFileInfo(folder).isDir())
            return;
    }
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    // The canonical path must equal the voice folder or lie below it after a separating slash, so
    // a sibling folder whose name merely starts with the root's name is not accepted.
    if (canonicalFolder != canonicalRoot && !canonicalFolder.startsWith(canonicalRoot + u'/'))
        return;
    const QString target = folder + u'/' + pieces.last();
    const QFileInfo targetInfo(target);
    if (targetInfo.isSymLink() || (targetInfo.exists() && !targetInfo.isFile()))
        return;
    QSaveFile file(target);
    // Without a direct-write fallback, QSaveFile never writes straight into the target; it only
    // renames a finished temporary file over it.
    file.setDirectWriteFallback(false);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
}

} // namespace

void apply(const QVariantMap &settings, const QMap<QString, QByteArray> &voiceFiles)
{
    // The settings are replaced even when the backup brings no voice files.
    Settings::replaceStoredValues(settings, [](const QString &key) { return !isExcludedKey(key); });

    const QString root = DataFolder::voices();
    if (voiceFiles.isEmpty() || QFileInfo(root).isSymLink())
        return;
    QDir().mkpath(root);
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // Empty when the folder could not be made; then no voice file is written.
    if (canonicalRoot.isEmpty())
        return;
    for (auto it = voiceFiles.cbegin(); it != voiceFiles.cend(); ++it)
        if (isSafeVoiceKey(it.key()))
            writeVoiceFile(root, canonicalRoot, it.key(), it.value());
}

QString proposedFileName(const QDateTime &nowUtc)
{
    // The date part is the UTC date in ISO form YYYY-MM-DD, joined to the instance name with
    // spaces.
    return QStringLiteral("Tessro-Einstellungen ") + Settings::instanceName() + u' '
        + nowUtc.toUTC().date().toString(Qt::ISODate) + QStringLiteral(".plist");
}

QString savedText(const QVariantMap &settings, const QString &fileName)
{
    return summary(settings) + QStringLiteral(" – in „") + fileName
        + QStringLiteral("“.\n\nNach einer Neuinstallation lädst du sie mit „Einstellungen laden …“ (Menü „Tessro“ oder "
                         "Begrüßung).");
}

namespace {
QString stringOr(const QVariantMap &root, const QString &key, const QString &fallback)
{
    const QVariant value = root.value(key);
    // Anything not stored as a string, including a missing key, gives the fallback.
    return value.metaType().id() == QMetaType::QString ? value.toString() : fallback;
}
} // namespace

QString loadQuestion(const QVariantMap &root)
{
    return QStringLiteral("Einstellungen aus „") + stringOr(root, QStringLiteral("computer"), QStringLiteral("?"))
        + QStringLiteral("“ laden?");
}

QString loadDetails(const QVariantMap &root)
{
    QString created = QStringLiteral("unbekannt");
    const QVariant date = root.value(QStringLiteral("created"));
    // A missing or non-date value keeps the fallback text. A date is shown in local time, with the
    // locale's long date format and short time format.
    if (date.metaType().id() == QMetaType::QDateTime) {
        const QDateTime local = date.toDateTime().toLocalTime();
        const QLocale locale;
        created = locale.toString(local.date(), QLocale::LongFormat) + u' '
            + locale.toString(local.time(), QLocale::ShortFormat);
    }
    const QVariantMap settings = root.value(QStringLiteral("settings")).toMap();
    return QStringLiteral("Gesichert am ") + created + QStringLiteral(" mit Tessro ")
        + stringOr(root, QStringLiteral("appVersion"), QStringLiteral("?")) + QStringLiteral(": ") + summary(settings)
        + QStringLiteral(", ") + QString::number(voiceFilesOf(root).size()) + QStringLiteral(" Hörproben.\n\n")
        + QStringLiteral("Die Einstellungen dieses Rechners werden ersetzt; Tessro startet danach neu. ")
        + QStringLiteral("Modelle, Engines und Aufträge bleiben, wie sie sind. Zeigt ein Anlass auf eine Engine, die hier "
                         "fehlt, richtest du sie danach ein (Einrichtungsassistent oder Seite „Engines“).");
}

void startAgainAfterExit(const std::function<void()> &end)
{
    QString program = qEnvironmentVariable("TESSRO_RELAUNCH_PROGRAM");
    if (program.isEmpty())
        program = QCoreApplication::applicationFilePath();
    // Started detached so the shell outlives this process. The program path comes from the
    // environment variable when it is set, otherwise from this executable.
    QProcess::startDetached(QStringLiteral("/bin/sh"), restartArguments(program, QCoreApplication::applicationPid()));
    // Ending the application only after the shell has started lets its wait loop see this process
    // exit.
    endApplication(end);
}

QStringList restartArguments(const QString &program, qint64 pid)
{
    // The script waits until the process has ended, then starts the program;
    // both reach it as arguments ($0 and $1), never as part of its text.
    static const QString script = QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$0\"");
    // With -c, the argument after the script becomes $0 and the next one $1. kill -0 only probes
    // whether the process exists, polled every 0.2 seconds, and exec then replaces the shell with
    // the program.
    return {QStringLiteral("-c"), script, program, QString::number(pid)};
}

void endApplication(const std::function<void()> &end)
{
    // The supplied callback takes precedence over quitting the event loop.
    if (end)
        end();
    else
        QCoreApplication::quit();
}

void relaunch(EngineControl &control, const std::function<void()> &end)
{
    // Local engines are stopped before the restart is arranged, so they end together with this
    // process.
    control.stopLocalEngines();
    startAgainAfterExit(end);
}

} // namespace SettingsBackup
