#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// An application folder ("*.AppDir") with an executable AppRun and an
// app.json that holds "id", "version", "build" and "languages".
struct AppDir {
    QString path;                   // absolute, without a trailing "/"
    std::optional<QString> id;      // absent or not text: nullopt
    std::optional<QString> version;
    std::optional<QString> build;
    QStringList languages;

    // The folder's description; nullopt when app.json is missing, unreadable
    // or not a JSON object. Does not look at AppRun.
    static std::optional<AppDir> read(const QString &path);
};
