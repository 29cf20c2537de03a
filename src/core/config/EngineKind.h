#pragma once

#include <QList>
#include <QString>
#include <optional>

// What an engine is. The raw value is the case name; the case number is the
// declared position.
enum class EngineKind { tessroText, lmStudio, ollama, omlx, flux, mlxAudio, tessro, aceStep, stableAudio, cloud };

// How a cloud engine is asked for images. Absent counts as automatic.
enum class ImageDialect { automatic, images, chat };

namespace EngineKinds {

const QList<EngineKind> &all();
QString rawValue(EngineKind kind);
std::optional<EngineKind> fromRaw(const QString &raw);

QString title(EngineKind kind);
QString defaultBaseURL(EngineKind kind);
QString summary(EngineKind kind);
// Whether engines of the kind are reached by an address (cases 0-3, 6, 9).
bool isReachedByURL(EngineKind kind);
bool isReachedByURL(int caseNumber);
// Whether engines of the kind answer OpenAI-style chat requests: the built-in
// text engine, LM Studio, Ollama, oMLX and remote services.
bool isChatEngine(EngineKind kind);

// The port of the built-in text engine.
inline constexpr int tessroTextPort = 1239;

QString dialectRawValue(ImageDialect dialect);
std::optional<ImageDialect> dialectFromRaw(const QString &raw);

} // namespace EngineKinds
