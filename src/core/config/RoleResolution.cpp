// Turning a name into a role: the request's `model` field, fallbacks, and the
// text service of the service's own prompts.
#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"

namespace Roles {

// Tried in this order: a text form containing "="; then a stored name, compared case-insensitively
// after trimming spaces and tabs; then an older name, mapped through legacyNames to a current name
// that must then match exactly.
std::optional<Role> named(const QString &name)
{
    if (auto inline_ = Role::parseSpec(name))
        return inline_;
    const QString key = Settings::trimBlanks(name).toLower();
    const QList<Role> roles = Settings::roles();
    for (const Role &r : roles)
        if (r.name.toLower() == key)
            return r;
    const auto current = legacyNames().constFind(key);
    if (current != legacyNames().constEnd())
        for (const Role &r : roles)
            if (r.name == *current)
                return r;
    return std::nullopt;
}

namespace {

Resolution applyOccasionRule(const Role &r, Occasion occasion)
{
    Resolution result;
    result.value = r;
    // A vision role is accepted on the text route, but not the reverse; any other difference gives
    // a mismatch that still carries the role.
    if (r.occasion == occasion || (occasion == Occasion::text && r.occasion == Occasion::vision))
        result.kind = Resolution::role;
    else
        result.kind = Resolution::mismatch;
    return result;
}

} // namespace

Resolution resolve(const std::optional<QString> &model, Occasion occasion)
{
    const QString name = Settings::trimBlanks(model.value_or(QString()));
    const QString lower = name.toLower();
    // An empty name, or "default" or "auto" in any case, picks the occasion's default role with no
    // note.
    if (name.isEmpty() || lower == u"default" || lower == u"auto")
        return Resolution{Resolution::role, defaultRole(occasion), std::nullopt, QString()};
    if (auto parsed = Role::parseSpec(name)) {
        Role r = *parsed;
        // A text form without task= takes the route's occasion, so "model=x" on the speech route
        // yields a speech role.
        if (!Role::specHasTask(r))
            r.occasion = occasion;
        // When the text form names neither a model nor an engine, the default role's model for
        // that occasion fills in.
        if (r.model.isEmpty() && !r.engine)
            r.model = defaultRole(r.occasion).model;
        return applyOccasionRule(r, occasion);
    }
    if (auto r = named(name))
        return applyOccasionRule(*r, occasion);
    // On the text route an unknown name is sent to the engine unchanged; on other routes it falls
    // back to the default role with a German note such as „foo“ unbekannt → followed by that
    // role's name.
    if (occasion == Occasion::text)
        return Resolution{Resolution::passthrough, Role{}, std::nullopt, name};
    const Role fallback = defaultRole(occasion);
    return Resolution{Resolution::role, fallback,
                      QStringLiteral("„") + name + QStringLiteral("“ unbekannt → ") + fallback.name, QString()};
}

std::tuple<QString, QString, Engine> defaultTextTarget()
{
    const Engine engine = defaultRole(Occasion::text).resolvedEngine();
    const QString model = defaultRole(Occasion::text).model;
    return {engine.apiBase(), model, engine};
}

} // namespace Roles

// Each step looks up the fallback by name. The chain stops at an unknown name, at a role of
// another occasion, or at an id already in the chain, so A→B→A yields [A, B].
QList<Role> Role::fallbackChain() const
{
    QList<Role> chain{*this};
    std::optional<QString> next = fallback;
    while (next) {
        const auto found = Roles::named(*next);
        if (!found || found->occasion != occasion)
            break;
        const bool seen = std::any_of(chain.begin(), chain.end(), [&](const Role &r) { return r.id == found->id; });
        if (seen)
            break;
        chain << *found;
        next = found->fallback;
    }
    return chain;
}
