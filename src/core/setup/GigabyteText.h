#pragma once

#include <QString>

// A size in GB as German text with `digits` fraction digits and " GB"
// ("12,5 GB"); no thousands grouping below 1000 GB.
QString gigabyteText(int digits, double value);
