#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The words of a voice description that the speech engine understands:
// gender, age, pitch, whispering and accent. Parsed from the comma-separated
// English description of a voice; words outside the vocabulary are kept apart
// in `unknown` (they have no effect).
struct VoiceTraits {
    struct Trait {
        QString value;  // the English word of the description
        QString label;  // its German label
    };

    std::optional<QString> gender;
    std::optional<QString> age;
    std::optional<QString> pitch;
    bool whisper = false;
    std::optional<QString> accent;
    QStringList unknown;  // unrecognised words, trimmed and lower-cased, in order

    VoiceTraits() = default;
    explicit VoiceTraits(const QString &description);

    bool operator==(const VoiceTraits &) const = default;

    static const QList<Trait> &genders();
    static const QList<Trait> &ages();
    static const QList<Trait> &pitches();
    static const QList<Trait> &accents();

    // The canonical English description: gender, age, pitch, "whisper",
    // accent, joined by ", "; unknown words left out.
    QString description() const;
    // The German one-line summary; "ohne Beschreibung" when nothing is known.
    QString summary() const;
    // The label of a value in its table (the first row with that value).
    static std::optional<QString> label(const std::optional<QString> &value, const QList<Trait> &table);
};
