#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

// Isolation for one test: fresh XDG config and data folders, set in this
// process's environment (and handed to child processes), removed at the end.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();

    QString root() const { return m_dir.path(); }
    QString configHome() const;
    QString dataHome() const;
    QString dataFolder() const;  // <dataHome>/Tessro
    QString settingsFile() const;

    // Writes the settings file whole (keys as stored, see UserDefaults) and
    // makes this process read it again.
    void seedSettings(const nlohmann::ordered_json &settings) const;
    // A data value as the settings file stores it: {"$data": base64}.
    static nlohmann::ordered_json dataValue(const QByteArray &bytes);
    // A list stored as data holding the UTF-8 bytes of a JSON array.
    static nlohmann::ordered_json jsonListValue(const nlohmann::ordered_json &array);

    // A list as the settings file holds it now (written by another process,
    // too), decoded: an empty array when the key is missing, a discarded
    // value when there is no file.
    nlohmann::ordered_json storedList(const char *key) const;

    QProcessEnvironment environment() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldConfig, m_oldData, m_oldHome;
};

// A TCP port that nothing on this computer holds right now, on any address.
quint16 freePort();
