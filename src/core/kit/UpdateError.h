#pragma once

#include <QString>
#include <optional>

// The update kit's own failures. errorDescription() is the text in the kit's
// language (KitLanguage::current()), asked afresh each time.
struct UpdateError {
    enum class Kind { server, tool, invalidSignature, wrongApp, damaged, notAnApp };

    Kind kind = Kind::server;
    QString detail;     // server: "?" or "HTTP <code>"
    QString toolName;   // tool
    QString toolOutput; // tool

    static UpdateError server(const QString &detail) { return {Kind::server, detail, {}, {}}; }
    static UpdateError tool(const QString &name, const QString &output) { return {Kind::tool, {}, name, output}; }
    static UpdateError invalidSignature() { return {Kind::invalidSignature, {}, {}, {}}; }
    static UpdateError wrongApp() { return {Kind::wrongApp, {}, {}, {}}; }
    static UpdateError damaged() { return {Kind::damaged, {}, {}, {}}; }
    static UpdateError notAnApp() { return {Kind::notAnApp, {}, {}, {}}; }

    QString errorDescription() const;
    bool operator==(const UpdateError &) const = default;
};

// A failure of a kit step: one of the kit's own errors, or a failure of the
// platform (transport, file system, decoding, cancellation) with its text.
struct KitFailure {
    std::optional<UpdateError> error;
    QString platformText;

    KitFailure(const UpdateError &e) : error(e) {}
    static KitFailure platform(const QString &text)
    {
        KitFailure f(UpdateError::damaged());
        f.error.reset();
        f.platformText = text;
        return f;
    }
    QString description() const { return error ? error->errorDescription() : platformText; }
    bool operator==(const KitFailure &) const = default;
};
