#pragma once

#include <QString>

// What the new-speech and new-music forms keep in the user defaults
// ("draft.speech.*", "draft.music.*") and the playback switches ("ui.autoplay",
// "ui.loop"). Every field is read from its key and written back on each
// change. A stored value of the wrong type, not finite, or not above 0 reads
// as the field's default (a whole number is fine where a real one is expected).
namespace AudioDrafts {

struct Speech {
    QString text;
    QString language = QStringLiteral("auto");
    QString voice = QStringLiteral("anna");
    double speed = 1.0;
    QString roleName = QStringLiteral("speech-generate");
    bool operator==(const Speech &) const = default;
};

struct Music {
    QString caption;
    QString lyrics;
    double seconds = 60.0;
    qint64 steps = 30;
    QString roleName = QStringLiteral("music-generate");
    bool operator==(const Music &) const = default;
};

Speech speech();
Music music();
void setSpeechText(const QString &text);
void setSpeechLanguage(const QString &language);
void setSpeechVoice(const QString &voice);
void setSpeechSpeed(double speed);
void setSpeechRole(const QString &roleName);
void setMusicCaption(const QString &caption);
void setMusicLyrics(const QString &lyrics);
void setMusicSeconds(double seconds);
void setMusicSteps(qint64 steps);
void setMusicRole(const QString &roleName);

// "ui.autoplay": true when missing or not a Boolean.
bool autoplayEnabled();
void setAutoplay(bool on);
// "ui.loop": false when missing or not a Boolean.
bool loopEnabled();
void setLoop(bool on);

} // namespace AudioDrafts
