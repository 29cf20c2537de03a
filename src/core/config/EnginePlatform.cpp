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

} // namespace EngineKinds
