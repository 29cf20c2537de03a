#pragma once

#include <QList>
#include <QString>
#include <optional>

// The kind of work a request asks for. The raw value (and JSON form) is the
// case name.
enum class Occasion { text, image, vision, speech, transcription, music };

inline size_t qHash(Occasion occasion, size_t seed = 0) noexcept { return size_t(occasion) ^ seed; }

namespace Occasions {

// All cases in declared order.
const QList<Occasion> &all();

QString rawValue(Occasion occasion);
// The case whose name equals the text exactly; nullopt otherwise.
std::optional<Occasion> fromRaw(const QString &raw);

// The German title: "Text generieren", "Bild generieren", "Bild erkennen",
// "Sprache generieren", "Sprache erkennen", "Musik generieren".
QString title(Occasion occasion);

// text and vision.
bool isText(Occasion occasion);
// The task route of the occasion ("/text/generate", ...).
QString routePath(Occasion occasion);
// The route path without its leading "/" and with "/" turned into "-".
QString baseName(Occasion occasion);

} // namespace Occasions
