#pragma once

#include <QColor>
#include <QString>

// A product of the maker's family, as the kit knows it: its display name and
// its brand colour. This application is `tessro`.
enum class VelmApp { tessro };

QString velmAppDisplayName(VelmApp app);
// The brand colour in its light or dark variant.
QColor velmAppColor(VelmApp app, bool dark);
