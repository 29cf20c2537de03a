#pragma once

#include "core/config/Occasion.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>

struct Engine;

// A named occasion ("Anlass"): the name a request gives in its `model` field,
// bound to an occasion, an engine, a model and presets.
struct Role {
    QUuid id;
    QString name;
    Occasion occasion = Occasion::text;
    QString model;
    std::optional<QString> engine;
    std::optional<QString> note;
    std::optional<QString> fallback;
    std::optional<bool> balance;
    std::optional<QString> reasoning;
    std::optional<QString> systemPrompt;
    std::optional<double> temperature;
    std::optional<QString> imagesTo;
    std::optional<qint64> steps;
    std::optional<QString> size;
    std::optional<QString> voice;
    std::optional<QString> language;
    std::optional<double> speed;
    std::optional<double> duration;
    std::optional<bool> enhance;
    std::optional<QString> format;

    bool operator==(const Role &) const = default;

    // JSON form; fromJson gives nullopt for a missing required key, a wrong
    // type or an unknown occasion.
    nlohmann::ordered_json toJson() const;
    static std::optional<Role> fromJson(const nlohmann::ordered_json &object);
    // Whether every number of the role is finite (JSON cannot carry others).
    bool hasOnlyFiniteNumbers() const;

    // German one-line summary of the presets, parts joined by " · ".
    QString presetSummary() const;

    // The engine that serves the role: its own engine when that exists and
    // serves the role's occasion, else the occasion's default engine.
    Engine resolvedEngine() const;

    // The role itself followed by its fallbacks of the same occasion; a cycle
    // or a missing role ends the chain.
    QList<Role> fallbackChain() const;

    // Lower-case letters, digits, "-", "_" and "."; diacritics folded, other
    // characters become "-", "-" trimmed at both ends.
    static QString cleanName(const QString &name);
    // The folder name for results of a role: its clean name, or "ohne-anlass"
    // when that is empty, "." or "..".
    static QString folderName(const QString &roleName);

    // The one-line text form "key=value;…" of a role, and its reader.
    static QString specString(const Role &role);
    static std::optional<Role> parseSpec(const QString &text);
    static QUuid specID(const QString &text);
    static std::optional<QString> specValue(const QHash<QString, QString> &pairs, const QString &key);
    static QString specEngineID(const QString &text);
    static bool specHasTask(const Role &role);
    // A value in the text form's percent-encoding, and back (nullopt when it
    // cannot be decoded).
    static QString specEncode(const QString &value);
    static std::optional<QString> specDecode(const QString &value);
    // A number of the text form: C-locale conversion of the whole text with ","
    // read as "."; nullopt for anything else and for non-finite values.
    static std::optional<double> specNumber(const QString &value);
};

size_t qHash(const Role &role, size_t seed = 0);

namespace Roles {

// The shipped roles, built anew with fresh ids on every call.
QList<Role> shipped();
// The first shipped role of the occasion.
Role shippedRole(Occasion occasion);
const QHash<QString, QString> &descriptions();
const QHash<QString, QString> &legacyNames();
const QSet<QString> &oldNotes();
// The string under the key when present and not empty (as stored), else the default.
QString storedOr(const QString &key, const QString &fallback);

QList<Role> forOccasion(Occasion occasion);
// The role a request of the occasion uses when it names none.
Role defaultRole(Occasion occasion);
std::optional<QUuid> defaultRoleIn(Occasion occasion, const QList<Role> &roles);
// A new role for the occasions page, named baseName-2, -3, … (the first free).
Role newRole(Occasion occasion, const QList<Role> &roles);

// A role by the name a client gave: the text form, a stored name in any case,
// or an older name.
std::optional<Role> named(const QString &name);

// The outcome of resolving a request's `model` field on a route.
struct Resolution {
    enum Kind { role, passthrough, mismatch };
    Kind kind = role;
    Role value;                    // role, mismatch
    std::optional<QString> note;   // role: a German remark for the caller
    QString model;                 // passthrough: the name to send to the engine
};
Resolution resolve(const std::optional<QString> &model, Occasion occasion);

// The API base, model and engine of the default text role (for the service's
// own prompts).
std::tuple<QString, QString, Engine> defaultTextTarget();

} // namespace Roles
