/*
 * Reads and writes typed settings in the UserDefaults store: folders, the instance name, the
 * server port and public address, client applications, the shared key, voices, content logging and
 * idle unload times. Lists are stored as JSON bytes and written through detail::storeList, which
 * first sets aside a stored value that no longer decodes. Client entries that cannot be read are
 * logged once and kept for later saves. Clients, the shared key and content logging are read
 * through detail::cachedSetting. Tests may replace the computer name and network names under a
 * mutex.
 */
#include "core/config/Settings.h"
#include "core/config/SettingsCache.h"
#include "core/config/KeptEntries.h"

#include "core/platform/DataFolder.h"
#include "core/platform/JsonForms.h"
#include "core/platform/NetworkNames.h"
#include "core/platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QSet>
#include <QSysInfo>
#include <QUrl>
#include <cmath>
#include <pwd.h>

using json = nlohmann::ordered_json;

namespace Settings {

namespace {

// Guards both overrides. They are called while it is held, so an override must not call back into
// these functions.
QMutex hostFactsMutex;
std::function<QString()> computerNameOverride;
std::function<QStringList()> networkNamesOverride;

// A string setting: trimmed, blank counts as missing, "~" expanded.
QString pathSetting(const QString &key, const QString &fallback)
{
    const auto stored = UserDefaults::string(key);
    if (!stored)
        return fallback;
    const QString trimmed = trimBlanks(*stored);
    if (trimmed.isEmpty())
        return fallback;
    return expandTilde(trimmed);
}

// A whole number of minutes (one stored as a double counts); anything else,
// or nothing, is 10; below 1 is 0 (never).
int idleMinutes(const QString &key)
{
    // A stored 15.0 gives 15; 2.5 or a string gives the default 10; 0 or -3 give 0. The 1e15 bound
    // keeps the conversion to qint64 in range, and values above INT_MAX are clamped.
    std::optional<qint64> stored = UserDefaults::integer(key);
    if (!stored)
        if (const auto value = UserDefaults::doubleValue(key); value && std::trunc(*value) == *value && std::abs(*value) < 1e15)
            stored = qint64(*value);
    const qint64 value = stored.value_or(10);
    if (value < 1)
        return 0;
    return value > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(value);
}

// The key KeptEntries uses to match entries.
QString clientID(const AppClient &client) { return JsonForms::uuidText(client.id); }

// The stored client applications read entry by entry: an entry that cannot be
// used (its id no UUID, no id, no key, …) is left out and kept for the next save.
std::optional<KeptEntries::Read<AppClient>> decodeClients(const QByteArray &bytes)
{
    return KeptEntries::read<AppClient>(
        bytes, [](const json &entry) { return AppClient::fromJson(entry); }, clientID);
}

// A stored value as a log line shows it: a string quoted and cut, anything
// else as JSON, cut; no line breaks or other control characters.
QString loggedValue(const json &entry, const char *key)
{
    // A non-object entry or a missing key both give "none".
    const auto found = entry.is_object() ? entry.find(key) : entry.end();
    if (!entry.is_object() || found == entry.end())
        return QStringLiteral("none");
    QString text = found->is_string() ? QString::fromStdString(found->get<std::string>())
                                      : QString::fromUtf8(JsonForms::dump(*found));
    // Cuts before replacing control characters. A 100-character string keeps 79 plus an ellipsis,
    // then is quoted.
    if (text.size() > 80)
        text = text.left(79) + QChar(0x2026);
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            c = u'?';
    return found->is_string() ? u'"' + text + u'"' : text;
}

// Names each unusable client entry in the log, once per process for each
// (the list is read again after every change of the settings). Never its key.
void reportUnreadableClients(const QList<KeptEntries::Kept> &unreadable)
{
    // Deduplicated by the entry's dumped JSON, so the same entry at another position is not
    // reported again. The lock covers only the set; the warning is logged outside it.
    static QMutex mutex;
    static QSet<QByteArray> reported;
    for (const KeptEntries::Kept &kept : unreadable) {
        {
            const QByteArray stored = JsonForms::dump(kept.entry);
            QMutexLocker lock(&mutex);
            if (reported.contains(stored))
                continue;
            reported.insert(stored);
        }
        QString why;
        // Parsed again only to obtain the reason text for the log line.
        AppClient::fromJson(kept.entry, &why);
        qWarning("Client application %d of server.clients (name %s, id %s) is left out: %s. Its key is refused "
                 "until the entry is mended; the entry stays stored as it is.",
                 kept.position, qPrintable(loggedValue(kept.entry, "name")), qPrintable(loggedValue(kept.entry, "id")),
                 qPrintable(why));
    }
}

// All or nothing, as with roles: one bad voice makes the whole list unusable.
std::optional<QList<Voice>> decodeVoices(const QByteArray &bytes)
{
    const auto doc = JsonForms::parse(bytes);
    if (!doc || !doc->is_array())
        return std::nullopt;
    QList<Voice> list;
    for (const auto &entry : *doc) {
        auto voice = Voice::fromJson(entry);
        if (!voice)
            return std::nullopt;
        list.append(*voice);
    }
    return list;
}

QByteArray encodeVoices(const QList<Voice> &voices)
{
    json array = json::array();
    for (const Voice &v : voices)
        array.push_back(v.toJson());
    return JsonForms::dump(array);
}

} // namespace

// Only spaces and tabs are removed. "\t a b \n" gives "a b \n", because the trailing line break
// stops the scan.
QString trimBlanks(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

QString expandTilde(const QString &path)
{
    if (!path.startsWith(u'~'))
        return path;
    // "~" alone or "~/x" uses the current home, dropping a doubled slash. "~bob/x" uses bob's home
    // from the password database. "~bob" without a slash gives rest "". An unknown user leaves the
    // path unchanged.
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty()) {
        QString home = QDir::homePath();
        if (home.endsWith(u'/') && rest.startsWith(u'/'))
            home.chop(1);
        return home + rest;
    }
    const QByteArray name = user.toLocal8Bit();
    if (const passwd *entry = getpwnam(name.constData()); entry && entry->pw_dir)
        return QString::fromLocal8Bit(entry->pw_dir) + rest;
    return path;
}

QString imageFolder() { return pathSetting(QStringLiteral("output.folder"), DataFolder::images()); }
QString audioFolder() { return pathSetting(QStringLiteral("audio.folder"), DataFolder::audio()); }
QString modelFolder() { return pathSetting(QStringLiteral("model.path"), DataFolder::models() + QStringLiteral("/Flux2")); }

QString computerName()
{
    {
        QMutexLocker lock(&hostFactsMutex);
        if (computerNameOverride)
            return computerNameOverride();
    }
    return QSysInfo::machineHostName().trimmed();
}

QString instanceName()
{
    // The computer's name (a system call) only when no name is set. A name
    // is not a path: a leading "~" stays as it is.
    const QString set = trimBlanks(UserDefaults::string(QStringLiteral("instance.name")).value_or(QString()));
    if (!set.isEmpty())
        return set;
    const QString name = computerName();
    return name.isEmpty() ? QStringLiteral("Tessro") : name;
}

void setInstanceName(const QString &name)
{
    UserDefaults::set(QStringLiteral("instance.name"), trimBlanks(name));
}

// Returns the value untrimmed; trimming only decides whether it counts.
std::optional<QString> trimmedString(const QString &key)
{
    const auto stored = UserDefaults::string(key);
    if (!stored || trimBlanks(*stored).isEmpty())
        return std::nullopt;
    return stored;
}

int port()
{
    // A missing value reads as 0 and so gives 1235.
    const qint64 value = UserDefaults::integerOr(QStringLiteral("server.port"), 0);
    if (value < 1 || value > 65535)
        return 1235;
    return int(value);
}

std::optional<QString> publicBaseURL()
{
    const auto stored = UserDefaults::string(QStringLiteral("server.publicHost"));
    if (!stored)
        return std::nullopt;
    QString text = trimBlanks(*stored);
    if (text.isEmpty())
        return std::nullopt;
    while (text.endsWith(u'/'))
        text.chop(1);
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("http://"));
    // The port belongs to the authority (after the host, before any path) and
    // is added only when the address names none: "example.org/tessro" and
    // "[2001:db8::1]" get it in the right place.
    const qsizetype start = text.indexOf(QStringLiteral("://")) + 3;
    qsizetype end = text.size();
    for (const QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = text.indexOf(stop, start);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString authority = text.mid(start, end - start);
    // When QUrl cannot find a host, the text after the last '@' is checked by hand. A bracketed
    // IPv6 host needs "]:" because its own colons sit inside the brackets.
    const QUrl url(QStringLiteral("http://") + authority);
    bool hasPort = false;
    if (url.isValid() && !url.host().isEmpty()) {
        hasPort = url.port() != -1;
    } else {
        const QString host = authority.section(u'@', -1);
        hasPort = host.startsWith(u'[') ? host.contains(QStringLiteral("]:")) : host.contains(u':');
    }
    if (!hasPort)
        text.insert(end, (authority.endsWith(u':') ? QString() : QStringLiteral(":")) + QString::number(port()));
    return text;
}

QStringList networkNames()
{
    {
        QMutexLocker lock(&hostFactsMutex);
        if (networkNamesOverride)
            return networkNamesOverride();
    }
    return localNetworkNames();
}

QString localBaseURL()
{
    if (auto address = publicBaseURL())
        return *address;
    const QStringList names = networkNames();
    // The first network name is used as it comes from networkNames().
    const QString host = names.isEmpty() ? QStringLiteral("localhost") : names.first();
    return QStringLiteral("http://") + host + u':' + QString::number(port());
}

QList<AppClient> storedClients();  // the list as stored, decoded afresh

QList<AppClient> clients()
{
    // Cached, so the unreadable-entry report runs only when the cache is refilled.
    return detail::cachedSetting([] { return storedClients(); });
}

// A missing value or one that does not decode as a whole gives an empty list. Single bad entries
// are left out and logged.
QList<AppClient> storedClients()
{
    const auto bytes = UserDefaults::data(QStringLiteral("server.clients"));
    if (!bytes)
        return {};
    auto decoded = decodeClients(*bytes);
    if (!decoded)
        return {};
    reportUnreadableClients(decoded->unreadable);
    return decoded->records;
}

bool saveClients(const QList<AppClient> &clients)
{
    // Rereads the entries now unreadable and merges them with the given clients by clientID, so a
    // save never drops them.
    QList<KeptEntries::Kept> unreadable;
    if (const auto bytes = UserDefaults::data(QStringLiteral("server.clients")))
        if (auto stored = decodeClients(*bytes))
            unreadable = stored->unreadable;
    return detail::storeList(QStringLiteral("server.clients"),
                             JsonForms::dump(KeptEntries::merge(clients, unreadable, clientID)),
                             [](const QByteArray &b) { return decodeClients(b).has_value(); });
}

// Read for every request (the key check): kept until the settings change.
QString sharedKey()
{
    return detail::cachedSetting(
        [] { return trimBlanks(UserDefaults::string(QStringLiteral("server.apiKey")).value_or(QString())); });
}

QList<Voice> voices()
{
    const QString key = QStringLiteral("speech.voices");
    const auto bytes = UserDefaults::data(key);
    if (!bytes)
        return Voice::shipped();
    auto decoded = decodeVoices(*bytes);
    if (!decoded || decoded->isEmpty())
        return Voice::shipped();
    // Voices stored without ids get the ids drawn now, once and for good.
    if (!QString::fromUtf8(*bytes).contains(QStringLiteral("\"id\"")))
        UserDefaults::set(key, encodeVoices(*decoded));
    return *decoded;
}

void saveVoices(const QList<Voice> &voices)
{
    detail::storeList(QStringLiteral("speech.voices"), encodeVoices(voices),
                      [](const QByteArray &b) { return decodeVoices(b).has_value(); });
}

// Read several times per request: kept until the settings change.
bool logContent()
{
    // A missing key gives true. A stored value is read by boolOr with false as its fallback.
    return detail::cachedSetting([] {
        const QString key = QStringLiteral("log.content");
        if (!UserDefaults::object(key).isValid())
            return true;
        return UserDefaults::boolOr(key, false);
    });
}

int modelIdleUnloadMinutes() { return idleMinutes(QStringLiteral("model.idleUnloadMinutes")); }
int audioIdleUnloadMinutes() { return idleMinutes(QStringLiteral("audio.idleUnloadMinutes")); }

QString fluxAppPath() { return DataFolder::engines() + QStringLiteral("/TessroFLUX.app"); }

QString fluxReleaseURL()
{
    // Built once per process.
    static const QString url = [] {
        const QString version = QStringLiteral("1.1");
        return QStringLiteral("https://github.com/tessro-app/tessro-engines/releases/download/flux-") + version
            + QStringLiteral("/TessroFLUX.zip");
    }();
    return url;
}

// An empty std::function tests false, so passing one restores the real source.
void setHostFactsForTesting(std::function<QString()> computerName, std::function<QStringList()> networkNames)
{
    QMutexLocker lock(&hostFactsMutex);
    computerNameOverride = std::move(computerName);
    networkNamesOverride = std::move(networkNames);
}

namespace detail {

bool storeList(const QString &key, const QByteArray &bytes, const std::function<bool(const QByteArray &)> &decodes)
{
    // Nothing stored means the bytes are written directly. A non-data value counts as unreadable
    // too.
    const QVariant current = UserDefaults::object(key);
    if (current.isValid()) {
        const bool readable = current.metaType().id() == QMetaType::QByteArray && decodes(current.toByteArray());
        // Setting aside is skipped when the stored bytes equal the new bytes, since nothing would
        // be lost.
        if (!readable && !(current.metaType().id() == QMetaType::QByteArray && current.toByteArray() == bytes)) {
            // Never lose what the user had: keep the undecodable value aside.
            QString aside = key + QStringLiteral(".unreadable");
            const QVariant earlier = UserDefaults::object(aside);
            // An existing different value under ".unreadable" is kept, and the new one goes under
            // a key dated to the millisecond in UTC.
            if (earlier.isValid() && earlier != current)
                aside += u'-' + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
            UserDefaults::set(aside, current);
            qWarning("Setting %s could not be read; its stored value was kept under %s before saving a new list",
                     qPrintable(key), qPrintable(aside));
        }
    }
    // Written whatever happened above; the result is the store's write result.
    return UserDefaults::set(key, bytes);
}

} // namespace detail

} // namespace Settings
