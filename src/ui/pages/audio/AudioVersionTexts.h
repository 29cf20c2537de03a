#pragma once

#include "core/service/Job.h"
#include "core/service/store/Order.h"
#include "ui/widgets/VersionListModel.h"

#include <QDateTime>

#include <QString>

// The texts of one speech or music version on the audio pages.
namespace AudioVersionTexts {

// The model text under the stage: the model's name, after the engine's name
// and " · " for a version of any engine but the built-in audio engines.
QString audioModelLabel(const Job &job);
// The settings column of a version: language, voice ("beschrieben" for a
// description) and tempo of speech; length and steps of music.
QString audioSettingsText(const Job &job);
// The details of a music version: length, steps, start value and whether it
// has lyrics ("1:30 min · 30 Schritte · Startwert 42 · mit Liedtext").
QString musicDetailsText(const Job &job);

// The stage bar's meta: the model text, and the running time once known.
QString metaText(const Job &job, const QDateTime &now);
// The row of a version in the version table; `regenerating` while it is made anew in place.
VersionRow audioVersionRow(const Order &order, const Job &job, bool regenerating, const QDateTime &now);

} // namespace AudioVersionTexts
