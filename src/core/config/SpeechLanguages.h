#pragma once

#include <QList>
#include <QString>
#include <optional>

// The 27 languages a user picks from for speech, with their German names and
// the sentence a voice reads as its sample (the voice's name in place of
// "%@").
struct SpeechLanguage {
    QString code;
    QString name;
    QString sampleSentence;
};

// The table in the order every picker lists it.
const QList<SpeechLanguage> &speechLanguages();
// The German name of a code (exact, case-sensitive); the code itself when no
// row has it ("auto" stays "auto").
QString languageName(const QString &code);
// The sample sentence of the code with the voice's name capitalised word by
// word filled in; none when no row has the code.
std::optional<QString> voiceSampleText(const QString &voiceName, const QString &code);
