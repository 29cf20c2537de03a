#pragma once

#include "core/service/Job.h"

#include <QString>

// The texts of one speech or music version on the audio pages.
namespace AudioVersionTexts {

// A model's display name: its catalogue label, else its id.
QString modelName(const QString &model);
// The model text under the stage: the model's name, after the provider's
// name and " · " for a version of an outside provider.
QString audioModelLabel(const Job &job);
// The settings column of a version: language, voice ("beschrieben" for a
// description) and tempo of speech; length and steps of music.
QString audioSettingsText(const Job &job);
// The details of a music version: length, steps, start value and whether it
// has lyrics ("1:30 min · 30 Schritte · Startwert 42 · mit Liedtext").
QString musicDetailsText(const Job &job);

} // namespace AudioVersionTexts
