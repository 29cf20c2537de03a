/*
 * Implements the engine record: its JSON form, the kinds of work each engine serves, how outgoing
 * requests are addressed and authorised, the built-in engines and the default engine for each
 * occasion, plus the Settings functions that load and save the engine list. Settings::engines
 * serves a cached copy of storedEngines, which decodes the stored bytes entry by entry and falls
 * back to the built-ins. saveEngines writes the list back together with the entries that could not
 * be read, so those survive a save. find looks in the stored list before the built-ins, and
 * defaultFor and Role::resolvedEngine build on it.
 */
#include "core/config/Engine.h"
#include "core/platform/NaturalOrder.h"
#include "core/config/SettingsCache.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"

#include "core/config/EnginePlatform.h"
#include "core/config/KeptEntries.h"
#include "core/installs/LMStudioInstall.h"
#include "core/installs/TextEngineInstall.h"
#include "core/installs/OMLXInstall.h"
#include "core/platform/InstanceMark.h"
#include "core/platform/JsonForms.h"
#include "core/platform/UserDefaults.h"

#include <QCollator>
#include <QCoreApplication>
#include <QHash>
#include <QHashFunctions>
#include <QNetworkRequest>
#include <QUrl>
#include <algorithm>

using json = nlohmann::ordered_json;

namespace {

// There are three outcomes. A missing or null key gives nullopt and leaves ok alone. A non-array,
// or any element that is not a known occasion string, clears ok. Otherwise the result is the whole
// list, which may be empty. ok is only ever cleared, so both calls in fromJson can share one flag.
std::optional<QList<Occasion>> readOccasions(const json &object, const char *key, bool &ok)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_array()) {
        ok = false;
        return std::nullopt;
    }
    QList<Occasion> list;
    for (const auto &e : *it) {
        const auto o = e.is_string() ? Occasions::fromRaw(QString::fromStdString(e.get<std::string>())) : std::nullopt;
        if (!o) {
            ok = false;
            return std::nullopt;
        }
        list << *o;
    }
    return list;
}

json occasionsJson(const QList<Occasion> &list)
{
    json array = json::array();
    for (Occasion o : list)
        array.push_back(Occasions::rawValue(o).toStdString());
    return array;
}

// StrictMode refuses malformed URLs, so an unparsable baseURL gives an empty host, which the
// callers treat as not local.
QString hostOf(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return QString();
    return url.host();
}

// Uses the build's TESSRO_VERSION macro when the application has no version set.
QString applicationVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(TESSRO_VERSION) : version;
}

QString engineID(const Engine &engine) { return engine.id; }

// The stored engine list read entry by entry (an entry of a kind of a newer
// version, or with a broken field, is kept for the next save).
std::optional<KeptEntries::Read<Engine>> decodeEngines(const QByteArray &bytes)
{
    return KeptEntries::read<Engine>(bytes, &Engine::fromJson, engineID);
}

} // namespace

bool isLocalHost(const QString &host)
{
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
}

// Optional fields are written only when set, so a read back through fromJson leaves them unset.
// via and requestID are never written.
json Engine::toJson() const
{
    json j = json::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["kind"] = EngineKinds::rawValue(kind).toStdString();
    j["baseURL"] = baseURL.toStdString();
    if (key)
        j["key"] = key->toStdString();
    if (provider)
        j["provider"] = *provider;
    if (occasions)
        j["occasions"] = occasionsJson(*occasions);
    if (manualOccasions)
        j["manualOccasions"] = occasionsJson(*manualOccasions);
    if (imageDialect)
        j["imageDialect"] = EngineKinds::dialectRawValue(*imageDialect).toStdString();
    return j;
}

// The four required strings and a known kind must all be present. Any optional field that is
// present with the wrong type rejects the whole entry rather than being dropped. A null optional
// field reads as unset.
std::optional<Engine> Engine::fromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto id = JsonForms::optString(object, "id");
    const auto name = JsonForms::optString(object, "name");
    const auto kindText = JsonForms::optString(object, "kind");
    const auto baseURL = JsonForms::optString(object, "baseURL");
    if (!id || !name || !kindText || !baseURL)
        return std::nullopt;
    const auto kind = EngineKinds::fromRaw(*kindText);
    if (!kind)
        return std::nullopt;
    Engine e{*id, *name, *kind, *baseURL, {}, {}, {}, {}, {}};
    bool ok = true;
    if (auto it = object.find("key"); it != object.end() && !it->is_null()) {
        if (!it->is_string())
            return std::nullopt;
        e.key = QString::fromStdString(it->get<std::string>());
    }
    if (auto it = object.find("provider"); it != object.end() && !it->is_null()) {
        if (!it->is_boolean())
            return std::nullopt;
        e.provider = it->get<bool>();
    }
    e.occasions = readOccasions(object, "occasions", ok);
    e.manualOccasions = readOccasions(object, "manualOccasions", ok);
    if (!ok)
        return std::nullopt;
    if (auto it = object.find("imageDialect"); it != object.end() && !it->is_null()) {
        const auto dialect
            = it->is_string() ? EngineKinds::dialectFromRaw(QString::fromStdString(it->get<std::string>())) : std::nullopt;
        if (!dialect)
            return std::nullopt;
        e.imageDialect = dialect;
    }
    return e;
}

// Fixed kinds serve a fixed set of occasions. Only cloud engines use the stored lists: the manual
// list comes before the occasions list, and text and vision are used when neither is set. An empty
// manual list is kept and means no occasions.
QList<Occasion> Engine::servedOccasions() const
{
    switch (kind) {
    case EngineKind::tessroText:
    case EngineKind::lmStudio:
    case EngineKind::ollama:
    case EngineKind::omlx: return {Occasion::text, Occasion::vision};
    case EngineKind::flux: return {Occasion::image};
    case EngineKind::mlxAudio: return {Occasion::speech, Occasion::transcription, Occasion::music};
    case EngineKind::tessro: return Occasions::all();
    case EngineKind::aceStep:
    case EngineKind::stableAudio: return {Occasion::music};
    case EngineKind::cloud:
        if (manualOccasions)
            return *manualOccasions;
        if (occasions)
            return *occasions;
        return {Occasion::text, Occasion::vision};
    }
    return {};
}

// Kinds that are installed and run locally count as on this machine whatever their baseURL. The
// tessro kind never does. Every other kind is judged by the host of its URL.
bool Engine::isOnThisMac() const
{
    switch (kind) {
    case EngineKind::tessro: return false;
    case EngineKind::flux:
    case EngineKind::mlxAudio:
    case EngineKind::aceStep:
    case EngineKind::stableAudio: return true;
    default: {
        const QString host = hostOf(baseURL);
        return !host.isEmpty() && isLocalHost(host);
    }
    }
}

QString Engine::trimmedBaseURL() const
{
    QString text = Settings::trimBlanks(baseURL);
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

QString Engine::apiBase() const
{
    QString text = trimmedBaseURL();
    if (!text.endsWith(QStringLiteral("/v1")))
        text += QStringLiteral("/v1");
    return text + u'/';
}

QList<QPair<QByteArray, QByteArray>> Engine::requestHeaders() const
{
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.reserve(4);
    auto bearer = [&](const QString &token) { headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token.toUtf8())); };
    // This Tessro's mark after those of the request it works for: a request
    // that comes back through any engine, or through another Tessro, is known by it.
    headers.append(qMakePair(QByteArray(InstanceMark::header), InstanceMark::onward(via)));
    if (!requestID.isEmpty())
        headers.append(qMakePair(QByteArray("X-Tessro-Request-Id"), InstanceMark::markedRequestID(requestID)));
    // An empty stored key counts as no key, so no bare "Bearer " header is sent.
    const bool hasKey = key && !key->isEmpty();
    switch (kind) {
    // This kind always uses its install's key, whatever key is stored.
    case EngineKind::tessroText: bearer(TextEngineInstall::apiKey()); break;
    case EngineKind::omlx:
        if (hasKey) {
            bearer(*key);
        } else if (const QString host = hostOf(baseURL); !host.isEmpty() && isLocalHost(host)) {
            if (const auto admin = OMLXInstall::adminAPIKey())
                bearer(*admin);
        }
        break;
    case EngineKind::tessro:
        if (hasKey)
            bearer(*key);
        // This header is sent for this kind with or without a key.
        headers.append(qMakePair(QByteArray("X-Tessro-Hop"), QByteArray("1")));
        break;
    case EngineKind::cloud:
        if (hasKey)
            bearer(*key);
        headers.append(qMakePair(QByteArray("User-Agent"), "Tessro/" + applicationVersion().toUtf8()));
        break;
    default: break;
    }
    return headers;
}

void Engine::authorize(QNetworkRequest &request) const
{
    for (const auto &[name, value] : requestHeaders())
        request.setRawHeader(name, value);
}

// Built once on the first call and returned by reference. Each entry takes its kind's default base
// URL, which is empty for kinds without an address, so the environment port overrides are read
// only at that first call.
const QList<Engine> &Engine::builtIns()
{
    static const QList<Engine> list = [] {
        auto make = [](const char *id, const char *name, EngineKind kind) {
            return Engine{QString::fromUtf8(id), QString::fromUtf8(name), kind, EngineKinds::defaultBaseURL(kind),
                          {}, {}, {}, {}, {}};
        };
        return QList<Engine>{
            make("tessro-text", "Tessro Text", EngineKind::tessroText),
            make("flux", "FLUX.2", EngineKind::flux),
            make("mlx-audio", "mlx-audio", EngineKind::mlxAudio),
            make("ace-step", "ACE-Step", EngineKind::aceStep),
            make("lmstudio", "LM Studio", EngineKind::lmStudio),
            make("ollama", "Ollama", EngineKind::ollama),
            make("omlx", "oMLX", EngineKind::omlx),
            make("stable-audio", "Stable Audio", EngineKind::stableAudio),
        };
    }();
    return list;
}

// A stored engine shadows a built-in with the same id, so a stored edit of a built-in wins.
std::optional<Engine> Engine::find(const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    for (const Engine &e : Settings::engines())
        if (e.id == *id)
            return e;
    for (const Engine &e : builtIns())
        if (e.id == *id)
            return e;
    return std::nullopt;
}

// Picks an id for the occasion, then resolves it through find, so a stored engine with that id is
// preferred over the built-in.
Engine Engine::defaultFor(Occasion occasion)
{
    QString id;
    switch (occasion) {
    case Occasion::text:
    case Occasion::vision:
        // Where the built-in text engine can run, "lmstudio" is chosen only when that program is
        // installed and the built-in engine is not.
        if (!EngineKinds::runsHere(EngineKind::tessroText))
            // Here text comes from Ollama, or from an LM Studio already installed.
            id = LMStudioInstall::isInstalled() ? QStringLiteral("lmstudio") : QStringLiteral("ollama");
        else
            id = LMStudioInstall::isInstalled() && !TextEngineInstall::isInstalled() ? QStringLiteral("lmstudio") : QStringLiteral("tessro-text");
        break;
    case Occasion::image: id = QStringLiteral("flux"); break;
    case Occasion::music:
        id = EngineKinds::runsHere(EngineKind::mlxAudio) ? QStringLiteral("mlx-audio") : QStringLiteral("ace-step");
        break;
    // Every other occasion, speech and transcription included, gets the mlx-audio id.
    default: id = QStringLiteral("mlx-audio"); break;
    }
    // Image and speech work have no engine of their own here: the occasion
    // resolves to the kind that cannot be here, which every reader takes for
    // "no engine for this kind of work yet" and never names.
    if (auto found = find(id))
        return *found;
    for (const Engine &e : builtIns())
        if (e.id == id)
            return e;
    // With no match anywhere, the first built-in, tessro-text, is returned.
    return builtIns().first();
}

// Only stored engines are searched, not the built-ins. The stable sort in natural order keeps
// engines with equal names in their stored order.
QList<Engine> Engine::servingOccasion(Occasion occasion)
{
    QList<Engine> out;
    for (const Engine &e : Settings::engines())
        if (e.servedOccasions().contains(occasion))
            out << e;
    const QCollator collator = naturalCollator();
    std::stable_sort(out.begin(), out.end(),
                     [&](const Engine &a, const Engine &b) { return collator.compare(a.name, b.name) < 0; });
    return out;
}

// The cleaned display name is the base, and an empty result becomes "engine". If the base "x" is
// taken, "x-2", "x-3" and so on are tried until one is free.
QString Engine::makeID(const QString &displayName, const QList<Engine> &engines)
{
    QString base = Role::cleanName(displayName);
    if (base.isEmpty())
        base = QStringLiteral("engine");
    auto taken = [&](const QString &id) {
        return std::any_of(engines.begin(), engines.end(), [&](const Engine &e) { return e.id == id; });
    };
    if (!taken(base))
        return base;
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + u'-' + QString::number(n);
        if (!taken(candidate))
            return candidate;
    }
}

// Hashes only the id, name, kind, baseURL and key, a subset of the fields operator== compares, so
// equal engines still hash equally.
size_t qHash(const Engine &e, size_t seed)
{
    return qHashMulti(seed, e.id, e.name, int(e.kind), e.baseURL, e.key.value_or(QString()));
}

// The role's named engine is used only if it exists and serves the role's occasion; otherwise the
// occasion's default engine is used.
Engine Role::resolvedEngine() const
{
    if (auto found = Engine::find(engine); found && found->servedOccasions().contains(occasion))
        return *found;
    return Engine::defaultFor(occasion);
}

namespace Settings {

// Declared here so that engines can wrap it in the settings cache.
QList<Engine> storedEngines();  // the list as stored, decoded afresh

QList<Engine> engines()
{
    return detail::cachedSetting([] { return storedEngines(); });
}

QList<Engine> storedEngines()
{
    // The built-ins are used instead when the stored list fails to decode, or when it has
    // unreadable entries and no readable ones. An empty stored list with nothing unreadable is
    // kept as empty.
    if (const auto bytes = UserDefaults::data(QStringLiteral("engines"))) {
        // A list whose every entry is unreadable holds nothing usable.
        if (auto decoded = decodeEngines(*bytes); decoded && (!decoded->records.isEmpty() || decoded->unreadable.isEmpty()))
            return decoded->records;
    }
    QList<Engine> list = Engine::builtIns();
    // An older single base-URL setting still adjusts the lmstudio built-in, with every "/v1"
    // removed from it.
    if (const auto old = trimmedString(QStringLiteral("llm.baseURL"))) {
        for (Engine &e : list) {
            if (e.id == u"lmstudio") {
                e.baseURL = QString(*old).remove(QStringLiteral("/v1"));
                break;
            }
        }
    }
    return list;
}

// The entries that are stored now but unreadable are merged with the new list, so a save does not
// drop them. A decode check is passed to storeList along with the bytes.
bool saveEngines(const QList<Engine> &engines)
{
    QList<KeptEntries::Kept> unreadable;
    if (const auto bytes = UserDefaults::data(QStringLiteral("engines")))
        if (auto stored = decodeEngines(*bytes))
            unreadable = stored->unreadable;
    return detail::storeList(QStringLiteral("engines"), JsonForms::dump(KeptEntries::merge(engines, unreadable, engineID)),
                      [](const QByteArray &b) { return decodeEngines(b).has_value(); });
}

} // namespace Settings
