/*
 * Reads the new-speech and new-music form drafts and the two playback switches from the user
 * defaults, and writes each field back under its own key. Each reader starts from a default-built
 * struct and replaces one field at a time only when a helper accepts the stored value, so one bad
 * key falls back to that field's default without touching the others. The setters store whatever
 * they are given; the check happens on the next read.
 */
#include "core/config/AudioDrafts.h"

#include "core/platform/UserDefaults.h"

#include <cmath>

namespace AudioDrafts {

namespace {

// Free text keeps any stored string, even an empty one; the fallback applies only when the lookup
// yields no string.
QString text(const char *key, const QString &fallback = {})
{
    return UserDefaults::string(QString::fromLatin1(key)).value_or(fallback);
}

// A name (language, voice, role): an empty or blank text reads as the default too.
QString name(const char *key, const QString &fallback)
{
    const std::optional<QString> stored = UserDefaults::string(QString::fromLatin1(key));
    return stored && !stored->trimmed().isEmpty() ? *stored : fallback;
}

// A real value counts only when finite and strictly above zero: 0, -1.5 or NaN give the fallback,
// while 0.75 is kept.
double positive(const char *key, double fallback)
{
    const std::optional<double> stored = UserDefaults::doubleValue(QString::fromLatin1(key));
    return stored && std::isfinite(*stored) && *stored > 0 ? *stored : fallback;
}

// The integer form is tried first, so a stored 0 or -3 gives the fallback at once, without the
// real form being consulted.
qint64 positiveWhole(const char *key, qint64 fallback)
{
    if (const std::optional<qint64> stored = UserDefaults::integer(QString::fromLatin1(key)))
        return *stored > 0 ? *stored : fallback;
    // A real is accepted only when it is whole and between 1 and 1e9: 40.0 gives 40, while 40.5 or
    // 2e9 give the fallback. The upper bound keeps the cast to qint64 in range.
    const std::optional<double> stored = UserDefaults::doubleValue(QString::fromLatin1(key));
    if (stored && std::isfinite(*stored) && *stored >= 1 && *stored <= 1e9 && std::floor(*stored) == *stored)
        return qint64(*stored);
    return fallback;
}

void put(const char *key, const QVariant &value) { UserDefaults::set(QString::fromLatin1(key), value); }

} // namespace

// Passing each draft field as its own fallback makes the struct's member initialisers the one
// place where the defaults live.
Speech speech()
{
    Speech draft;
    draft.text = text("draft.speech.text");
    draft.language = name("draft.speech.language", draft.language);
    draft.voice = name("draft.speech.voice", draft.voice);
    draft.speed = positive("draft.speech.speed", draft.speed);
    draft.roleName = name("draft.speech.role", draft.roleName);
    return draft;
}

Music music()
{
    Music draft;
    draft.caption = text("draft.music.caption");
    draft.lyrics = text("draft.music.lyrics");
    draft.seconds = positive("draft.music.seconds", draft.seconds);
    draft.steps = positiveWhole("draft.music.steps", draft.steps);
    draft.roleName = name("draft.music.role", draft.roleName);
    return draft;
}

void setSpeechText(const QString &value) { put("draft.speech.text", value); }
void setSpeechLanguage(const QString &value) { put("draft.speech.language", value); }
void setSpeechVoice(const QString &value) { put("draft.speech.voice", value); }
void setSpeechSpeed(double value) { put("draft.speech.speed", value); }
void setSpeechRole(const QString &value) { put("draft.speech.role", value); }
void setMusicCaption(const QString &value) { put("draft.music.caption", value); }
void setMusicLyrics(const QString &value) { put("draft.music.lyrics", value); }
void setMusicSeconds(double value) { put("draft.music.seconds", value); }
void setMusicSteps(qint64 value) { put("draft.music.steps", value); }
void setMusicRole(const QString &value) { put("draft.music.role", value); }

bool autoplayEnabled() { return UserDefaults::boolValue(QStringLiteral("ui.autoplay")).value_or(true); }
void setAutoplay(bool on) { put("ui.autoplay", on); }
bool loopEnabled() { return UserDefaults::boolValue(QStringLiteral("ui.loop")).value_or(false); }
void setLoop(bool on) { put("ui.loop", on); }

} // namespace AudioDrafts
