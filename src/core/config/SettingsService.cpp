// Settings of the service, its engines and the setup: one reader and one
// writer per key, with the key's default and checks.

#include "core/config/Settings.h"
#include "core/config/SettingsCache.h"

#include "core/platform/DataFolder.h"
#include "core/platform/UserDefaults.h"

#include <algorithm>
#include <limits>

namespace Settings {

namespace {

// A count that is missing, not a number or below 1 gives the default.
int countSetting(const QString &key, int fallback)
{
    // The contains check comes first, so a missing key goes straight to the default without
    // reading.
    if (!UserDefaults::contains(key))
        return fallback;
    const qint64 value = UserDefaults::integerOr(key, 0);
    if (value < 1)
        return fallback;
    // Values beyond the int range are clamped, not truncated: a stored 5000000000 gives
    // 2147483647.
    return int(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

// Text of a key, or the fallback when the store yields no string; without a fallback, that is an
// empty QString.
QString stringOr(const QString &key, const QString &fallback = {})
{
    return UserDefaults::string(key).value_or(fallback);
}

} // namespace

void setPort(int port) { UserDefaults::set(QStringLiteral("server.port"), qint64(port)); }

QString publicHostText() { return stringOr(QStringLiteral("server.publicHost")); }
void setPublicHostText(const QString &text) { UserDefaults::set(QStringLiteral("server.publicHost"), text); }

QString sharedKeyText() { return stringOr(QStringLiteral("server.apiKey")); }
void setSharedKeyText(const QString &key) { UserDefaults::set(QStringLiteral("server.apiKey"), key); }

// Read for every request (the key check): kept until the settings change.
bool allowWithoutKey()
{
    // The lambda captures nothing, so all calls share one thread_local cache entry per thread; a
    // missing key reads as false.
    return detail::cachedSetting([] { return UserDefaults::boolOr(QStringLiteral("server.allowWithoutKey"), false); });
}
void setAllowWithoutKey(bool on) { UserDefaults::set(QStringLiteral("server.allowWithoutKey"), on); }

void setLogContent(bool on) { UserDefaults::set(QStringLiteral("log.content"), on); }

// One mapping from load to key, shared by the cached reader, the raw reader and the writer, so all
// three use the same key.
QString textConcurrencyKey(TextLoad load)
{
    return load == TextLoad::busy ? QStringLiteral("text.concurrencyWhileBusy") : QStringLiteral("text.concurrency");
}

// Read on every slot grant: kept until the settings change.
int textConcurrency(TextLoad load)
{
    // Two separate lambdas give two separate caches, one per load. cachedSetting keeps one entry
    // per call site, so a single call site for both loads would return whichever value it cached
    // first.
    if (load == TextLoad::busy)
        return detail::cachedSetting(
            [] { return countSetting(textConcurrencyKey(TextLoad::busy), defaultTextConcurrencyWhileBusy); });
    return detail::cachedSetting(
        [] { return countSetting(textConcurrencyKey(TextLoad::normal), defaultTextConcurrency); });
}

// Unlike textConcurrency, this is neither checked nor cached: a stored 0 or -3 comes back as it
// is, and only a missing key gives the default.
qint64 storedTextConcurrency(TextLoad load)
{
    const QString key = textConcurrencyKey(load);
    const qint64 fallback = load == TextLoad::busy ? defaultTextConcurrencyWhileBusy : defaultTextConcurrency;
    return UserDefaults::contains(key) ? UserDefaults::integerOr(key, fallback) : fallback;
}

// No range check here; textConcurrency later reads anything below 1 as the default. The write
// changes the settings generation, so the cached count is read again.
void setTextConcurrency(TextLoad load, qint64 count) { UserDefaults::set(textConcurrencyKey(load), count); }

// 0 when nothing is stored.
qint64 storedNextOrderNumber() { return UserDefaults::integerOr(QStringLiteral("orders.nextNumber"), 0); }
void setNextOrderNumber(qint64 number) { UserDefaults::set(QStringLiteral("orders.nextNumber"), number); }

void setModelIdleUnloadMinutes(int minutes)
{
    UserDefaults::set(QStringLiteral("model.idleUnloadMinutes"), qint64(minutes));
}
void setAudioIdleUnloadMinutes(int minutes)
{
    UserDefaults::set(QStringLiteral("audio.idleUnloadMinutes"), qint64(minutes));
}

// Each Folder value has its own key; a value that no case names gives an empty key.
QString folderKey(Folder folder)
{
    switch (folder) {
    case Folder::images: return QStringLiteral("output.folder");
    case Folder::audio: return QStringLiteral("audio.folder");
    case Folder::models: return QStringLiteral("model.path");
    }
    return {};
}

// Each folder falls back to its data folder when no text is stored; the model folder defaults to
// the Flux2 subfolder of the models folder.
QString folderText(Folder folder)
{
    switch (folder) {
    case Folder::images: return stringOr(folderKey(folder), DataFolder::images());
    case Folder::audio: return stringOr(folderKey(folder), DataFolder::audio());
    case Folder::models: return stringOr(folderKey(folder), DataFolder::models() + QStringLiteral("/Flux2"));
    }
    return {};
}

void setFolderText(Folder folder, const QString &path) { UserDefaults::set(folderKey(folder), path); }

// Voice and language are read trimmed; when trimmedString yields none, "anna" and "de" apply.
QString defaultVoice() { return trimmedString(QStringLiteral("speech.defaultVoice")).value_or(QStringLiteral("anna")); }
void setDefaultVoice(const QString &name) { UserDefaults::set(QStringLiteral("speech.defaultVoice"), name); }
QString speechLanguage() { return trimmedString(QStringLiteral("speech.language")).value_or(QStringLiteral("de")); }
void setSpeechLanguage(const QString &code) { UserDefaults::set(QStringLiteral("speech.language"), code); }

std::optional<QString> chosenTextModel() { return UserDefaults::string(QStringLiteral("setup.textModel")); }
// An empty optional removes the key, so chosenTextModel then gives none rather than empty text.
void setChosenTextModel(const std::optional<QString> &key)
{
    if (key)
        UserDefaults::set(QStringLiteral("setup.textModel"), *key);
    else
        UserDefaults::remove(QStringLiteral("setup.textModel"));
}

std::optional<QString> plannedTextModel() { return trimmedString(QStringLiteral("setup.plannedTextModel")); }
void setPlannedTextModel(const std::optional<QString> &key)
{
    if (key)
        UserDefaults::set(QStringLiteral("setup.plannedTextModel"), *key);
    else
        UserDefaults::remove(QStringLiteral("setup.plannedTextModel"));
}

// Update checks stay on unless a false is stored.
bool automaticUpdateChecks()
{
    return UserDefaults::boolValue(QStringLiteral("VelmKit.updates.automatic")).value_or(true);
}
void setAutomaticUpdateChecks(bool on) { UserDefaults::set(QStringLiteral("VelmKit.updates.automatic"), on); }
std::optional<QString> notifiedUpdate() { return UserDefaults::string(QStringLiteral("VelmKit.updates.notified")); }
void setNotifiedUpdate(const QString &version) { UserDefaults::set(QStringLiteral("VelmKit.updates.notified"), version); }

// Copies every stored key the predicate accepts, with its raw stored value; rejected keys are left
// out.
QVariantMap storedValues(const std::function<bool(const QString &key)> &include)
{
    QVariantMap values;
    for (const QString &key : UserDefaults::keys())
        if (include(key))
            values.insert(key, UserDefaults::object(key));
    return values;
}

// Replaces rather than merges: every accepted key is removed first, so an accepted key missing
// from values ends up unset. Keys the predicate rejects are left alone, both in the store and in
// values. The store is synced at the end.
void replaceStoredValues(const QVariantMap &values, const std::function<bool(const QString &key)> &include)
{
    for (const QString &key : UserDefaults::keys())
        if (include(key))
            UserDefaults::remove(key);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (include(it.key()))
            UserDefaults::set(it.key(), it.value());
    UserDefaults::sync();
}

void clearAll() { UserDefaults::clear(); }

// True only when the key holds a byte array; a missing key gives an invalid QVariant, and any
// other stored type also gives false.
bool hasStoredRoles()
{
    const QVariant stored = UserDefaults::object(QStringLiteral("roles"));
    return stored.isValid() && stored.metaType().id() == QMetaType::QByteArray;
}

void noticeChanges() { UserDefaults::noticeChanges(); }
// The counter that cachedSetting compares against to decide whether to read again.
quint64 generation() { return UserDefaults::generation(); }

} // namespace Settings
