/*
 * Builds the shipped roles, each a named setting for one occasion with its model and defaults, and
 * keeps the user's role list in the settings store. Settings::roles() gives the stored list when a
 * usable one exists, else Roles::shipped(). forOccasion and defaultRole read through
 * Settings::roles(). A stored list is first run through two one-time migrations, in fixed order,
 * and each result is written back. savedRoles serves from the cache only after both migration
 * flags are set, so the migrating path is never cached.
 */
#include "core/config/Role.h"
#include "core/config/EnginePlatform.h"
#include "core/config/LocalTextModel.h"
#include "core/config/SettingsCache.h"
#include "core/config/Settings.h"

#include "core/platform/JsonForms.h"
#include "core/platform/UserDefaults.h"

#include <QDebug>

using json = nlohmann::ordered_json;

namespace Roles {

// Keyed by current role name. Shipped roles take their note from here, and secondMigration swaps
// old notes for these texts; a name missing here gives an empty note.
const QHash<QString, QString> &descriptions()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("text-generate"), QStringLiteral("Text generieren – Antworten, Zusammenfassungen, Übersetzungen")},
        {QStringLiteral("text-generate-fast"),
         QStringLiteral("Text generieren, schnell – kleines Modell ohne Nachdenken, für kurze Antworten")},
        {QStringLiteral("image-generate"), QStringLiteral("Bild generieren – aus einer Beschreibung")},
        {QStringLiteral("image-recognize"),
         QStringLiteral("Bild erkennen – Bilder und PDFs beschreiben, auslesen, zusammenfassen")},
        {QStringLiteral("speech-generate"),
         QStringLiteral("Sprache generieren – Text vorlesen; Stimme, Sprache und Tempo wählt die Anfrage")},
        {QStringLiteral("speech-recognize"), QStringLiteral("Sprache erkennen – Aufnahmen in Text umschreiben")},
        {QStringLiteral("music-generate"), QStringLiteral("Musik generieren – Lieder mit Gesang oder instrumental")},
    };
    return table;
}

// Maps each older role name to its current one. Both "speech" and "narrator" map to
// speech-generate, but secondMigration renames only "speech".
const QHash<QString, QString> &legacyNames()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("text"), QStringLiteral("text-generate")},
        {QStringLiteral("text-fast"), QStringLiteral("text-generate-fast")},
        {QStringLiteral("vision"), QStringLiteral("image-recognize")},
        {QStringLiteral("image"), QStringLiteral("image-generate")},
        {QStringLiteral("speech"), QStringLiteral("speech-generate")},
        {QStringLiteral("narrator"), QStringLiteral("speech-generate")},
        {QStringLiteral("transcription"), QStringLiteral("speech-recognize")},
        {QStringLiteral("music"), QStringLiteral("music-generate")},
    };
    return table;
}

// Notes that earlier shipped roles carried. A role whose note is still exactly one of these counts
// as unedited and receives the current description in secondMigration.
const QSet<QString> &oldNotes()
{
    static const QSet<QString> notes{
        QStringLiteral("Standard für Text"),
        QStringLiteral("Bilder und PDFs verstehen"),
        QStringLiteral("Bild- und PDF-Analyse"),
        QStringLiteral("Standard für Bilder"),
        QStringLiteral("Standard für Sprachausgabe"),
        QStringLiteral("Standard für Sprachausgabe – Stimme und Tempo wählt die Anfrage"),
        QStringLiteral("Standard für Musik"),
        QStringLiteral("Spracherkennung"),
        QStringLiteral("Kleines Modell, ohne Nachdenken – für kurze, schnelle Antworten"),
    };
    return notes;
}

// Only a missing or empty string falls back. A value of spaces only counts as stored, because
// nothing is trimmed here.
QString storedOr(const QString &key, const QString &fallback)
{
    const auto stored = UserDefaults::string(key);
    return stored && !stored->isEmpty() ? *stored : fallback;
}

namespace {

// Where the built-in text engine cannot run, text comes from Ollama or LM
// Studio: the model the setup plans for this computer, under the name the
// engine the text occasions resolve to loads it by. None elsewhere, or
// before the setup planned one.
std::optional<LocalTextModel> plannedLocalModel()
{
    if (EngineKinds::runsHere(EngineKind::tessroText))
        return std::nullopt;
    const std::optional<QString> key = Settings::plannedTextModel();
    if (!key)
        return std::nullopt;
    // The name is looked up for the engine kind that Occasion::text resolves to by default. find
    // may still give nothing, and the text roles then use their stored or fixed models.
    return LocalTextModel::find(Engine::defaultFor(Occasion::text).kind, *key);
}

// The model image reading names: there, the planned model when it reads
// images, else none yet (an empty model, which the window and the API say is
// not chosen); elsewhere the stored or shipped one.
QString shippedVisionModel(const std::optional<LocalTextModel> &local)
{
    // Where the built-in engine runs, `local` is ignored. plannedLocalModel gives nothing there
    // anyway.
    if (EngineKinds::runsHere(EngineKind::tessroText))
        return storedOr(QStringLiteral("llm.visionModel"), QStringLiteral("qwen/qwen3.6-35b-a3b"));
    return local && local->vision ? local->name : QString();
}

} // namespace

// Every call builds a fresh list with new UUIDs, so two calls never share ids. The order is text,
// fast text, image, vision, speech, transcription, music; shippedRole and pickDefault take the
// first match, so order matters.
QList<Role> shipped()
{
    // The note comes from descriptions() by name, so a shipped name must be a key there to carry
    // one.
    auto make = [](const char *name, Occasion occasion, const QString &model) {
        Role r;
        r.id = QUuid::createUuid();
        r.name = QString::fromUtf8(name);
        r.occasion = occasion;
        r.model = model;
        r.note = descriptions().value(r.name);
        return r;
    };
    QList<Role> list;
    // Asked once: which engine the planned model is named for looks at the disk.
    const std::optional<LocalTextModel> local = plannedLocalModel();
    // When a local model is planned, it replaces both the stored llm.model and the fixed fast
    // model for the two text roles.
    const std::optional<QString> planned = local ? std::optional<QString>(local->name) : std::nullopt;
    Role text = make("text-generate", Occasion::text,
                     planned.value_or(storedOr(QStringLiteral("llm.model"), QStringLiteral("qwen/qwen3.6-35b-a3b"))));
    // Text requests carrying images are handed to the role with this name; the name must match the
    // vision role below.
    text.imagesTo = QStringLiteral("image-recognize");
    list << text;
    Role fast = make("text-generate-fast", Occasion::text, planned.value_or(QStringLiteral("qwen/qwen3.5-9b")));
    fast.reasoning = QStringLiteral("none");
    list << fast;
    Role image = make("image-generate", Occasion::image, QStringLiteral("flux.2-klein-4b"));
    image.steps = 4;
    image.size = QStringLiteral("1024x1024");
    list << image;
    list << make("image-recognize", Occasion::vision, shippedVisionModel(local));
    Role speech = make("speech-generate", Occasion::speech,
                       storedOr(QStringLiteral("speech.model"), QStringLiteral("mlx-community/OmniVoice-bfloat16")));
    speech.voice = storedOr(QStringLiteral("speech.defaultVoice"), QStringLiteral("anna"));
    speech.format = QStringLiteral("mp3");
    list << speech;
    list << make("speech-recognize", Occasion::transcription,
                 QStringLiteral("mlx-community/whisper-large-v3-turbo-asr-fp16"));
    // Music here comes from ACE-Step: its model, not one of the audio service's.
    const QString musicModel = EngineKinds::runsHere(EngineKind::mlxAudio) ? QStringLiteral("mlx-community/MiniMax-Music3-4bit")
                                                                            : QStringLiteral("acestep-v15-turbo");
    // A stored music.model wins over the default, which depends on whether the mlx audio engine
    // runs here.
    Role music = make("music-generate", Occasion::music, storedOr(QStringLiteral("music.model"), musicModel));
    music.duration = 60.0;
    music.format = QStringLiteral("mp3");
    list << music;
    return list;
}

// Builds the whole shipped list, ids included, and returns the first role of the occasion. For
// Occasion::text that is text-generate, because it precedes the fast role.
Role shippedRole(Occasion occasion)
{
    const auto list = shipped();
    for (const Role &r : list)
        if (r.occasion == occasion)
            return r;
    return list.first(); // every occasion has a shipped role
}

// Keeps the stored order, which pickDefault relies on for its fallback.
QList<Role> forOccasion(Occasion occasion)
{
    QList<Role> out;
    for (const Role &r : Settings::roles())
        if (r.occasion == occasion)
            out << r;
    return out;
}

namespace {

// A role named exactly the occasion's base name wins wherever it stands. Otherwise the first role
// of that occasion in list order is used, and nullptr when there is none. The pointer points into
// `roles`, so callers copy before the list goes away.
const Role *pickDefault(Occasion occasion, const QList<Role> &roles)
{
    const QString base = Occasions::baseName(occasion);
    const Role *first = nullptr;
    for (const Role &r : roles) {
        if (r.occasion != occasion)
            continue;
        if (r.name == base)
            return &r;
        if (!first)
            first = &r;
    }
    return first;
}

} // namespace

// With no stored role for the occasion this gives the shipped role, whose id is freshly drawn on
// each call.
Role defaultRole(Occasion occasion)
{
    const QList<Role> roles = forOccasion(occasion);
    if (const Role *r = pickDefault(occasion, roles))
        return *r;
    return shippedRole(occasion);
}

// Works on a given list, such as edits not yet saved. It gives nothing instead of a shipped
// fallback.
std::optional<QUuid> defaultRoleIn(Occasion occasion, const QList<Role> &roles)
{
    if (const Role *r = pickDefault(occasion, roles))
        return r->id;
    return std::nullopt;
}

// Copies the shipped role's settings under a new id with no note. The name is base-2, base-3 and
// so on, the first not used by any role of any occasion; with base-2 and base-3 taken it is
// base-4. The bare base name is never chosen. The loop ends because the list is finite.
Role newRole(Occasion occasion, const QList<Role> &roles)
{
    Role role = shippedRole(occasion);
    role.id = QUuid::createUuid();
    role.note.reset();
    const QString base = Occasions::baseName(occasion);
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + u'-' + QString::number(n);
        const bool taken = std::any_of(roles.begin(), roles.end(), [&](const Role &r) { return r.name == candidate; });
        if (!taken) {
            role.name = candidate;
            return role;
        }
    }
}

} // namespace Roles

namespace {

// All or nothing: unparseable bytes, a non-array, or one entry that Role::fromJson rejects all
// give nullopt. An empty array gives an empty list, which callers treat as unusable.
std::optional<QList<Role>> decodeRoles(const QByteArray &bytes)
{
    const auto doc = JsonForms::parse(bytes);
    if (!doc || !doc->is_array())
        return std::nullopt;
    QList<Role> list;
    for (const auto &entry : *doc) {
        auto role = Role::fromJson(entry);
        if (!role)
            return std::nullopt;
        list << *role;
    }
    return list;
}

QByteArray encodeRoles(const QList<Role> &roles)
{
    json array = json::array();
    for (const Role &r : roles)
        array.push_back(r.toJson());
    return JsonForms::dump(array);
}

// Earlier versions kept "vision" as a text role and had a role "narrator".
void firstMigration(QList<Role> &roles)
{
    // A vision role stored under the text occasion moves to the vision occasion. Its imagesTo is
    // dropped, since only text roles forward images.
    for (Role &r : roles) {
        if (r.name == u"vision" && r.occasion == Occasion::text) {
            r.occasion = Occasion::vision;
            r.imagesTo.reset();
        }
    }
    // Removes every role named narrator, whatever its occasion.
    roles.removeIf([](const Role &r) { return r.name == u"narrator"; });
}

// Older role names become the current ones, older notes the current descriptions.
void secondMigration(QList<Role> &roles)
{
    const auto &legacy = Roles::legacyNames();
    for (qsizetype i = 0; i < roles.size(); ++i) {
        Role &r = roles[i];
        const auto current = legacy.constFind(r.name);
        if (current != legacy.constEnd()) {
            // Only the role named "speech" takes the name speech-generate; any other old name
            // mapping there keeps its name.
            const bool keepNarrator = *current == u"speech-generate" && r.name != u"speech";
            // Checked against the list as it stands, including roles renamed earlier in this loop.
            // With both "text" and "text-generate" stored, "text" keeps its name.
            const bool clash = std::any_of(roles.begin(), roles.end(), [&](const Role &o) { return o.name == *current; });
            if (!keepNarrator && !clash)
                r.name = *current;
        }
        // Looked up under the name after any renaming, so "vision" becomes image-recognize and
        // receives that description. An old note on a name without a description is removed.
        if (r.note && Roles::oldNotes().contains(*r.note)) {
            const auto description = Roles::descriptions().constFind(r.name);
            if (description != Roles::descriptions().constEnd())
                r.note = *description;
            else
                r.note.reset();
        }
        // The forwarding target goes through the same table, without the clash check applied to
        // names.
        if (r.imagesTo) {
            const auto target = legacy.constFind(*r.imagesTo);
            if (target != legacy.constEnd())
                r.imagesTo = *target;
        }
    }
}

} // namespace

namespace Settings {

std::optional<QList<Role>> decodedStoredRoles();  // the list as stored, decoded afresh

// A nullopt from the cached closure (flags unset, nothing stored, or undecodable) always leads to
// decodedStoredRoles, which reads again uncached and may migrate.
std::optional<QList<Role>> savedRoles()
{
    // Only a stored list that needs no migration is kept; the shipped roles
    // are built afresh each time, as before anything is saved.
    const auto stored = detail::cachedSetting([]() -> std::optional<QList<Role>> {
        if (!UserDefaults::boolOr(QStringLiteral("roles.migrated.2"))
            || !UserDefaults::boolOr(QStringLiteral("roles.migrated.3")))
            return std::nullopt;
        const auto bytes = UserDefaults::data(QStringLiteral("roles"));
        auto decoded = bytes ? decodeRoles(*bytes) : std::nullopt;
        if (!decoded || decoded->isEmpty())
            return std::nullopt;
        return decoded;
    });
    return stored ? stored : decodedStoredRoles();
}

QList<Role> roles()
{
    if (auto saved = savedRoles())
        return *saved;
    return Roles::shipped();
}

// Flag 2 gates the first migration and flag 3 the second, so a list that has passed the first gets
// only the second. After each step the list is written before its flag. When nothing usable is
// stored the flags stay unset, so a list stored later is still migrated.
std::optional<QList<Role>> decodedStoredRoles()
{
    const QString key = QStringLiteral("roles");
    const auto bytes = UserDefaults::data(key);
    if (!bytes)
        return std::nullopt;
    auto decoded = decodeRoles(*bytes);
    if (!decoded || decoded->isEmpty())
        return std::nullopt;
    QList<Role> list = *decoded;
    if (!UserDefaults::boolOr(QStringLiteral("roles.migrated.2"))) {
        firstMigration(list);
        UserDefaults::set(key, encodeRoles(list));
        UserDefaults::set(QStringLiteral("roles.migrated.2"), true);
    }
    if (UserDefaults::boolOr(QStringLiteral("roles.migrated.3")))
        return list;
    secondMigration(list);
    UserDefaults::set(key, encodeRoles(list));
    UserDefaults::set(QStringLiteral("roles.migrated.3"), true);
    return list;
}

// Checks every role before writing anything, so one non-finite number leaves the stored list
// untouched. storeList sets aside an undecodable stored value before the write.
bool saveRoles(const QList<Role> &roles)
{
    for (const Role &r : roles) {
        if (!r.hasOnlyFiniteNumbers()) {
            qWarning("Roles were not saved: role %s holds a number that is not finite", qPrintable(r.name));
            return false;
        }
    }
    detail::storeList(QStringLiteral("roles"), encodeRoles(roles),
                      [](const QByteArray &b) { return decodeRoles(b).has_value(); });
    return true;
}

// Stored as UUIDs separated by spaces. Parts that do not parse give a null QUuid and are skipped,
// and a missing key gives an empty set.
QSet<QUuid> rolesSetByHand()
{
    QSet<QUuid> ids;
    const QString stored = UserDefaults::string(QStringLiteral("roles.byHand")).value_or(QString());
    for (const QString &part : stored.split(u' ', Qt::SkipEmptyParts))
        if (const QUuid id(part); !id.isNull())
            ids.insert(id);
    return ids;
}

// Nothing is written when the set is unchanged, and an empty set removes the key. Sorting makes
// the same set always give the same stored text, whatever QSet's iteration order.
void setRolesSetByHand(const QSet<QUuid> &ids)
{
    if (ids == rolesSetByHand())
        return;
    if (ids.isEmpty()) {
        UserDefaults::remove(QStringLiteral("roles.byHand"));
        return;
    }
    QStringList parts;
    for (const QUuid &id : ids)
        parts << id.toString(QUuid::WithoutBraces);
    parts.sort();
    UserDefaults::set(QStringLiteral("roles.byHand"), parts.join(u' '));
}

} // namespace Settings
