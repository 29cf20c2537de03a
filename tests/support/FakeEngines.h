#pragma once

// The recording fake of the local engine programs
// (fake_engines/fake_engine_program.py), linked into the test's data folder at
// the places of the real programs. It notes every start (arguments,
// environment, working folder), request and SIGTERM in a record file and
// answers as the behaviour file says. The engine ports are free ports, given
// to the code through TESSRO_FLUX_PORT, TESSRO_AUDIO_PORT and
// TESSRO_ACESTEP_PORT for the lifetime of this object.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

class TestEnv;

class FakeEngines {
public:
    using json = nlohmann::ordered_json;

    explicit FakeEngines(const TestEnv &env);
    ~FakeEngines();
    FakeEngines(const FakeEngines &) = delete;
    FakeEngines &operator=(const FakeEngines &) = delete;

    quint16 fluxPort = 0;
    quint16 audioPort = 0;
    quint16 acePort = 0;
    QString recordPath;
    QString behaviourPath;

    // Links the fake at a program's place (folders made as needed).
    static void link(const QString &place);
    // The engines at their places in the data folder.
    void installFlux() const;
    void installAudio() const;       // Python/bin/python
    void installAceStep() const;     // .venv/bin/python, acestep-api, acestep-download
    void installStableAudio() const; // .venv/bin/python of the working folder

    // Replaces the behaviour ("<role>.<key>": value).
    void setBehaviour(const json &behaviour) const;
    // Changes some keys of the behaviour and keeps the others (null removes a key).
    void changeBehaviour(const json &changes) const;

    // The recorded events, oldest first, optionally only of one role and kind
    // ("start", "request", "sigterm").
    QList<json> events(const QString &role = {}, const QString &event = {}) const;
    // Requests of a role to one path.
    QList<json> requests(const QString &role, const QString &path) const;
    // Waits (processing events) until `count` events of the role and kind are recorded.
    bool waitForEvents(const QString &role, const QString &event, int count, int timeoutMs = 10000) const;

private:
    QByteArray m_old[6];
};
