#pragma once

#include "core/config/Occasion.h"

#include <QList>
#include <QString>

// Small texts the wizard's steps share.
namespace StepFormat {

// A number with no fraction digits, rounded as C's printf "%.0f" does
// (12.6 gives "13", 12.5 gives "12"); "0" for what is not a finite number.
QString wholeNumber(double value);
// The occasions' task words ("Text generieren", …) joined with ", ".
QString occasionWords(const QList<Occasion> &occasions);

} // namespace StepFormat
