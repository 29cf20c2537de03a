#pragma once

#include <QString>

// Numbers as the C library's printf writes them in the C locale, with a point
// whatever the user's locale: exact ties round to the even digit.
namespace NumberText {

// "%.<decimals>f"; "nan", "inf" or "-inf" for values that are not finite.
QString fixed(double value, int decimals);
// "%g": the shortest general form with six significant digits.
QString general(double value);

} // namespace NumberText
