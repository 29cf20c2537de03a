#pragma once

#include "core/config/Engine.h"

#include <QString>

struct EngineFacts;

// The state of one engine in one word, from what engine control knows: the
// one source that the Engines page's rows, the Dienst page's tiles and the
// window's other readers share, so that a state reads the same on every screen.
struct EngineStatus {
    enum class Tone { gray, green, orange, blue };

    QString text;              // "läuft", "nicht installiert", "nicht erreichbar", …
    Tone tone = Tone::gray;
    bool busy = false;         // an activity runs; its text is the state
    bool absentHere = false;   // a program that does not exist for this system
    bool missing = false;      // surely not installed, and not answering
    bool answers = false;      // running, or answering at its address
    bool running = false;
    bool offer = false;        // listed from the first start and not there: offered, no problem

    bool operator==(const EngineStatus &) const = default;

    static EngineStatus of(const Engine &engine, const EngineFacts &facts);
    // A built-in engine listed from the first start, installed or not (Ollama,
    // LM Studio, ACE-Step here): not installed, it is on offer, nothing to attend to.
    static bool offered(const Engine &engine);
    // The state of an engine not installed whose last operation (an install) failed.
    static QString installFailedText();
};
