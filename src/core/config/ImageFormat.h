#pragma once

#include <QList>
#include <QString>
#include <optional>

// The twelve image size presets, in the order every menu lists them.
enum class ImageFormat {
    square,
    landscape,
    portrait,
    wide,
    tall,
    a4Portrait,
    a4Landscape,
    tabletLandscape,
    tabletPortrait,
    phoneLandscape,
    phonePortrait,
    small
};

namespace ImageFormats {

const QList<ImageFormat> &all();
int width(ImageFormat format);
int height(ImageFormat format);
// The German name, " · ", the width, " × " and the height ("Quadrat · 1024 × 1024").
QString label(ImageFormat format);
// The width, "x" and the height ("1024x1024"), as requests and occasions store a size.
QString sizeValue(ImageFormat format);
// The preset whose size value is exactly the text.
std::optional<ImageFormat> fromSizeValue(const QString &value);

} // namespace ImageFormats
