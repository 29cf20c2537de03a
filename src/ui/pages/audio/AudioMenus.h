#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The choices of the audio option menus: lengths, languages, voices, tempos.
namespace AudioMenus {

// 15 s to 4:00 min; a stored length outside them is added in its sorted place.
QList<double> lengthOptions(double seconds);
// 0.75 to 1.35, in menu order.
const QList<double> &speedSteps();
// The 30 voices of the Gemini speech models.
const QStringList &geminiVoices();

// The language menu's face: "automatisch" for "auto", else the language's name.
QString languageFace(const QString &language);
// The voice menu's face: "beschrieben" for a description ("instructions:…").
QString voiceFace(const QString &voice);

// The voices offered for a model (none: the model of the role named
// `roleName`, when there is one): Gemini speech models offer the Gemini
// voices, a catalogue model with a voice list offers that list (even empty),
// everything else the saved voices' names.
QStringList offeredVoices(const std::optional<QString> &model, const QString &roleName);
// The picker's entries: the offered voices, and the current one last when
// they do not hold it.
QStringList voiceItems(const QStringList &offered, const QString &voice);
// The voice after a change of model: the first offered voice when the offered
// ones do not hold the current one and are not empty, else the current one.
QString followModel(const QStringList &offered, const QString &voice);

} // namespace AudioMenus
