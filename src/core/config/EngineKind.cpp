/*
 * Maps each engine kind to its stored raw string, its display title, its default address and a
 * German description for the user, and answers which kinds are reached by URL and which are chat
 * engines. all() fixes the order fromRaw searches, so a kind must be listed there to be readable
 * from storage. Image dialects get the same pair of raw-string functions.
 */
#include "core/config/EngineKind.h"

#include "core/platform/EnvironmentPort.h"

namespace EngineKinds {

// A function-local static list, built on the first call and shared by reference.
const QList<EngineKind> &all()
{
    static const QList<EngineKind> list{EngineKind::tessroText, EngineKind::lmStudio, EngineKind::ollama,
                                        EngineKind::omlx,       EngineKind::flux,     EngineKind::mlxAudio,
                                        EngineKind::tessro,     EngineKind::aceStep,  EngineKind::stableAudio,
                                        EngineKind::cloud};
    return list;
}

// These strings are what stored engine lists hold, so changing one makes existing entries with the
// old value unreadable.
QString rawValue(EngineKind kind)
{
    switch (kind) {
    case EngineKind::tessroText: return QStringLiteral("tessroText");
    case EngineKind::lmStudio: return QStringLiteral("lmStudio");
    case EngineKind::ollama: return QStringLiteral("ollama");
    case EngineKind::omlx: return QStringLiteral("omlx");
    case EngineKind::flux: return QStringLiteral("flux");
    case EngineKind::mlxAudio: return QStringLiteral("mlxAudio");
    case EngineKind::tessro: return QStringLiteral("tessro");
    case EngineKind::aceStep: return QStringLiteral("aceStep");
    case EngineKind::stableAudio: return QStringLiteral("stableAudio");
    case EngineKind::cloud: return QStringLiteral("cloud");
    }
    return QString();
}

// A linear search over all(). Matching is exact and case-sensitive, so "Cloud" gives nullopt.
std::optional<EngineKind> fromRaw(const QString &raw)
{
    for (EngineKind k : all())
        if (rawValue(k) == raw)
            return k;
    return std::nullopt;
}

// Display names only: unlike rawValue, these can change without affecting what is stored.
QString title(EngineKind kind)
{
    switch (kind) {
    case EngineKind::tessroText: return QStringLiteral("Tessro Text");
    case EngineKind::lmStudio: return QStringLiteral("LM Studio");
    case EngineKind::ollama: return QStringLiteral("Ollama");
    case EngineKind::omlx: return QStringLiteral("oMLX");
    case EngineKind::flux: return QStringLiteral("FLUX.2");
    case EngineKind::mlxAudio: return QStringLiteral("mlx-audio");
    case EngineKind::tessro: return QStringLiteral("Tessro");
    case EngineKind::aceStep: return QStringLiteral("ACE-Step");
    case EngineKind::stableAudio: return QStringLiteral("Stable Audio");
    case EngineKind::cloud: return QStringLiteral("OpenAI-kompatibel");
    }
    return QString();
}

// Kinds without a network address, and the cloud kind, get an empty URL.
QString defaultBaseURL(EngineKind kind)
{
    switch (kind) {
    case EngineKind::tessroText: return QStringLiteral("http://127.0.0.1:") + QString::number(tessroTextPort);
    // Tests put a fake program's server at another port.
    case EngineKind::lmStudio: return QStringLiteral("http://localhost:") + QString::number(portFromEnvironment("TESSRO_LMSTUDIO_PORT", 1234));
    case EngineKind::ollama: return QStringLiteral("http://localhost:") + QString::number(portFromEnvironment("TESSRO_OLLAMA_PORT", 11434));
    case EngineKind::omlx: return QStringLiteral("http://localhost:8000");
    case EngineKind::tessro: return QStringLiteral("http://studio.local:1235");
    default: return QString();
    }
}

// User-facing descriptions in German, one per kind. A value outside the enumerators gives an empty
// text.
QString summary(EngineKind kind)
{
    switch (kind) {
    case EngineKind::tessroText:
        return QStringLiteral("Die eingebaute Engine für Sprachmodelle, auch mit Bildverstehen – ohne zusätzliches "
                              "Programm. MLX-Modelle von Hugging Face, viele Anfragen zugleich, Kontext auch auf der "
                              "SSD. Tessro startet sie beim ersten Textauftrag.");
    case EngineKind::lmStudio:
        return QStringLiteral("Programm für Sprachmodelle, auch mit Bildverstehen. Erhältlich auf lmstudio.ai.");
    case EngineKind::ollama:
        return QStringLiteral("Programm für Sprachmodelle, auch mit Bildverstehen. Erhältlich auf ollama.com.");
    case EngineKind::omlx:
        return QStringLiteral("MLX-Server für Sprachmodelle, auch mit Bildverstehen, als Systembereich-App. Rechnet "
                              "viele Anfragen zugleich und hält den Kontext auch auf der SSD. Quelltext offen auf "
                              "GitHub, Lizenz Apache 2.0.");
    case EngineKind::flux:
        return QStringLiteral("Eigenes Programm „Tessro FLUX“ für FLUX.2-Bildmodelle. Tessro lädt es herunter und "
                              "startet es bei Bedarf.");
    case EngineKind::mlxAudio:
        return QStringLiteral("Eigene Python-Umgebung mit mlx-audio für Sprache, Spracherkennung und Musik. Tessro "
                              "richtet sie ein und startet den Dienst bei Bedarf.");
    case EngineKind::tessro:
        return QStringLiteral("Tessro auf einem anderen Rechner. Ein Anlass hier zeigt auf einen Anlass dort; Tessro "
                              "reicht die Anfrage weiter.");
    case EngineKind::aceStep:
        return QStringLiteral("ACE-Step 1.5 (MIT-Lizenz): Musik mit und ohne Gesang in über 50 Sprachen. Eigene "
                              "Python-Umgebung; Tessro startet den Dienst bei Bedarf.");
    case EngineKind::stableAudio:
        return QStringLiteral("Stable Audio 3 von Stability AI: instrumentale Musik und Loops, sehr schnell (MLX). "
                              "Eigene Python-Umgebung; läuft je Auftrag.");
    case EngineKind::cloud:
        return QStringLiteral("Ein Dienst mit OpenAI-Schnittstelle und Schlüssel – ein externer Anbieter wie "
                              "OpenRouter, Together AI oder Groq, oder ein anderer Rechner, etwa der eines Freundes. "
                              "Anfragen verlassen den Rechner.");
    }
    return QString();
}

// Tests bit caseNumber of the mask. The range check comes first, so a negative or too large number
// never reaches the shift, where it would be undefined. For example, 6 gives (0x24F >> 6) & 1 = 1,
// while 4 gives 0.
bool isReachedByURL(int caseNumber)
{
    constexpr unsigned mask = 0x24F; // cases 0, 1, 2, 3, 6 and 9
    return caseNumber >= 0 && caseNumber < 10 && (mask >> caseNumber) & 1u;
}

// Relies on each enumerator's integer value matching its case number in the mask, so reordering
// the enum changes the answers.
bool isReachedByURL(EngineKind kind) { return isReachedByURL(int(kind)); }

// True for exactly the five listed kinds and false for every other, including any kind added later
// and not listed here.
bool isChatEngine(EngineKind kind)
{
    switch (kind) {
    case EngineKind::tessroText:
    case EngineKind::lmStudio:
    case EngineKind::ollama:
    case EngineKind::omlx:
    case EngineKind::cloud: return true;
    default: return false;
    }
}

QString dialectRawValue(ImageDialect dialect)
{
    switch (dialect) {
    case ImageDialect::automatic: return QStringLiteral("automatic");
    case ImageDialect::images: return QStringLiteral("images");
    case ImageDialect::chat: return QStringLiteral("chat");
    }
    return QString();
}

// Searches a fixed list of the three dialects, so a new dialect must be added here as well as in
// dialectRawValue to be readable.
std::optional<ImageDialect> dialectFromRaw(const QString &raw)
{
    for (ImageDialect d : {ImageDialect::automatic, ImageDialect::images, ImageDialect::chat})
        if (dialectRawValue(d) == raw)
            return d;
    return std::nullopt;
}

} // namespace EngineKinds
