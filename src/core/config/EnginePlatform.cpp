#include "core/config/EnginePlatform.h"

namespace EngineKinds {

bool runsHere(EngineKind kind)
{
    switch (kind) {
    case EngineKind::tessroText:
    case EngineKind::omlx:
    case EngineKind::flux:
    case EngineKind::mlxAudio:
    case EngineKind::stableAudio: return false;
    case EngineKind::lmStudio:
    case EngineKind::ollama:
    case EngineKind::tessro:
    case EngineKind::aceStep:
    case EngineKind::cloud: return true;
    }
    return false;
}

bool isStartedByTessro(EngineKind kind)
{
    return kind != EngineKind::cloud && kind != EngineKind::tessro && kind != EngineKind::stableAudio;
}

QString notHereText() { return QStringLiteral("gibt es für dieses System nicht"); }

QString notHereMessage(EngineKind kind) { return title(kind) + u' ' + notHereText() + u'.'; }

QString fromElsewhereText(Occasion occasion)
{
    const QString add = QStringLiteral("auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen.");
    const QString installOrAdd = QStringLiteral("auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.");
    const QString fromChatEngines = QStringLiteral(" kommt hier von Ollama, LM Studio, einem Dienst oder einem anderen Rechner: ");
    const QString fromServices = QStringLiteral(" hier von einem Dienst oder einem anderen Rechner: ");
    switch (occasion) {
    case Occasion::text: return QStringLiteral("Text") + fromChatEngines + installOrAdd;
    case Occasion::vision: return QStringLiteral("Bilderkennung") + fromChatEngines + installOrAdd;
    case Occasion::image: return QStringLiteral("Bilder kommen") + fromServices + add;
    case Occasion::speech: return QStringLiteral("Sprache kommt") + fromServices + add;
    case Occasion::transcription: return QStringLiteral("Spracherkennung kommt") + fromServices + add;
    case Occasion::music:
        return QStringLiteral("Musik kommt hier von ACE-Step, einem Dienst oder einem anderen Rechner: ") + installOrAdd;
    }
    return {};
}

QString notHereFix(EngineKind kind, Occasion occasion) { return notHereMessage(kind) + u' ' + fromElsewhereText(occasion); }

std::optional<Occasion> notHereOccasion(EngineKind kind)
{
    if (runsHere(kind))
        return std::nullopt;
    switch (kind) {
    case EngineKind::flux: return Occasion::image;
    case EngineKind::mlxAudio: return Occasion::speech;
    case EngineKind::stableAudio: return Occasion::music;
    default: return Occasion::text;
    }
}

QString builtInTextMissing()
{
    if (runsHere(EngineKind::tessroText))
        return title(EngineKind::tessroText) + QStringLiteral(" ist nicht installiert (Seite „Engines“).");
    return notHereFix(EngineKind::tessroText, Occasion::text);
}

QString notHereChooseOther(EngineKind kind)
{
    return title(kind) + u' ' + notHereText()
           + QStringLiteral(" – eine Engine wählen, die hier läuft, oder auf der Seite „Engines“ eine hinzufügen.");
}

} // namespace EngineKinds
