#pragma once

#include "core/config/Engine.h"
#include "ui/widgets/ViewStyle.h"
#include "ui/widgets/WindowPieces.h"

#include <QList>
#include <QString>
#include <optional>

class EngineControl;
class EngineUpdates;
class SetupManager;
class SetupRunner;

// What the wizard's engines step shows, computed afresh on every read from
// the runner's engine choice, the engine control's activities, the version
// table, the stored engines and the installed checks. It keeps no state.
class EnginesStepModel {
public:
    struct Pill {
        QString text;
        ViewStyle::Tint tint = ViewStyle::Tint::brand;
        bool operator==(const Pill &) const = default;
    };

    // What stands at the end of an engine's line, first match wins.
    enum class State {
        installing,        // an activity runs: "wird installiert …" and a spinner
        update,            // a newer version is known: the button "Update auf <latest>"
        installedVersion,  // "installiert · <installed>"
        installed,         // "installiert"
        none,
    };

    struct Entry {
        Engine engine;
        bool installed = false;  // the installed check answers installed (unknown is not)
        bool busy = false;       // an activity runs under the engine's id
        bool chosen = false;     // in the runner's engine choice
        bool checkMark = false;  // installed and idle: a check mark instead of the checkbox
        bool runsHere = true;    // the program exists for this system; else the checkbox is off and disabled
        std::optional<Pill> pill;  // only for engines that are not installed
        QString taskLine;
        State state = State::none;
        QString stateText;
    };

    struct Sections {
        QList<Entry> toInstall;  // "Zum Installieren"
        QList<Entry> present;    // "Schon installiert"
    };

    // Reads the pieces' setup runner, engine control, version table and setup manager.
    explicit EnginesStepModel(const WindowPieces &pieces);

    // The built-in engines in their order (where the built-in text engine
    // cannot run, Ollama and LM Studio first), each as stored when it is,
    // kept when offered.
    QList<Engine> offeredEngines() const;
    Sections sections() const;
    Entry entry(const Engine &engine) const;

    void setChosen(const QString &engineId, bool chosen) const;
    // Installs the engine again as its activity, then checks its versions and
    // puts them into the shared table; starts a task and returns at once. The
    // task goes on without the step.
    void runUpdate(const Engine &engine) const;

    // LM Studio, Ollama and oMLX only when installed; every other kind always.
    static bool isOffered(const Engine &engine);
    // What the step lists here: as isOffered where the built-in text engine
    // runs; elsewhere what can run here or is installed, Ollama and LM
    // Studio always (they take the text engine's place).
    bool offers(const Engine &engine) const;
    // Whether the built-in text engine's program runs on this system.
    bool builtInText() const;
    // Ollama where the built-in text engine cannot run: recommended.
    bool takesTextPlace(EngineKind kind) const;
    // The header's text and the note under the list as shown on this system.
    QString shownText() const;
    QString shownFootnote() const;
    // The pill of an engine that is not installed; `planImage`: the plan wants images.
    static Pill recommendation(EngineKind kind, bool planImage);
    // The pill of an engine whose program does not exist for this system.
    static Pill notHerePill();
    // The task words of the kind's occasions, joined with ", ".
    static QString taskLine(EngineKind kind);
    static QList<Occasion> taskOccasions(EngineKind kind);

    static QString title();
    static QString text();
    static QString toInstallTitle();
    static QString presentTitle();
    static QString footnote();

private:
    SetupRunner *m_runner;
    EngineControl *m_control;
    EngineUpdates *m_updates;
    SetupManager *m_manager;
};
