/*
 * Finds, picks and deletes files in the per-voice folders under the Voices folder. folderName
 * turns any voice name into a single safe path component, and folder joins it to voicesFolder,
 * which is the test override when one is set. sampleFile prefers the user's reference recording
 * and otherwise falls back to a generated sample whose name passes isGeneratedSample. The forget
 * functions delete only generated samples that are regular files inside real, non-link folders.
 */
#include "core/engines/audio/VoiceSamples.h"

#include "core/platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace VoiceSamples {

namespace {

QString &folderOverride()
{
    // Empty means no override; setVoicesFolder("") returns to the data folder.
    static QString folder;
    return folder;
}

// A folder we may enter: a real directory, not a link to one.
bool isRealFolder(const QString &path)
{
    // lstat does not follow links, so a symlink to a directory fails S_ISDIR and is never entered.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void forgetIn(const QString &voiceFolder)
{
    if (!isRealFolder(voiceFolder))
        return;
    const QStringList names = QDir(voiceFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString path = voiceFolder + QLatin1Char('/') + name;
        // Both tests must pass, so a link or directory named "de.wav" stays.
        if (isGeneratedSample(name) && isRegularFile(path))
            QFile::remove(path);  // a failure leaves the file; the next one is tried
    }
}

} // namespace

QString voicesFolder()
{
    return folderOverride().isEmpty() ? DataFolder::voices() : folderOverride();
}

void setVoicesFolder(const QString &folder) { folderOverride() = folder; }

QString folderName(const QString &voiceName)
{
    QString name;
    // Characters outside A–Z, a–z, 0–9, "_" and "-" are dropped, e.g. "Anna Maria!" gives
    // "AnnaMaria". "../" gives nothing and thus "default". Collecting stops after 40 kept
    // characters.
    for (QChar c : voiceName) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                             u == '_' || u == '-';
        if (allowed)
            name.append(c);
        if (name.size() == 40)
            break;
    }
    return name.isEmpty() ? QStringLiteral("default") : name;
}

QString folder(const QString &voiceName) { return voicesFolder() + QLatin1Char('/') + folderName(voiceName); }

std::optional<QString> sampleFile(const QString &voiceName, const QString &language)
{
    const QString base = folder(voiceName);
    const QString reference = base + QStringLiteral("/reference.wav");
    // The user's recording wins whatever the language.
    if (QFileInfo(reference).isFile())
        return reference;
    // Any code the service may have made a sample for, in the table or not;
    // nothing else is looked up, so "../x" never leaves the folder.
    if (!isGeneratedSample(language + QStringLiteral(".wav")))
        return std::nullopt;
    const QString sample = base + QLatin1Char('/') + language + QStringLiteral(".wav");
    if (QFileInfo(sample).isFile())
        return sample;
    return std::nullopt;
}

bool isGeneratedSample(const QString &fileName)
{
    // Exactly two lower-case letters plus ".wav": "de.wav" passes, "DE.wav", "d1.wav" and
    // "../x.wav" fail.
    if (fileName.size() != 6 || !fileName.endsWith(QLatin1String(".wav")))
        return false;
    for (int i = 0; i < 2; ++i)
        if (fileName.at(i) < QLatin1Char('a') || fileName.at(i) > QLatin1Char('z'))
            return false;
    return true;
}

void forgetSamples(const QString &voiceName)
{
    // A missing Voices folder means there is nothing to delete.
    if (!QFileInfo(voicesFolder()).isDir())
        return;
    forgetIn(folder(voiceName));
}

void forgetAllSamples()
{
    const QString root = voicesFolder();
    if (!QFileInfo(root).isDir())
        return;
    // Hidden folders are included; forgetIn skips entries that are links.
    const QStringList names = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names)
        forgetIn(root + QLatin1Char('/') + name);
}

} // namespace VoiceSamples
