#pragma once

#include <QList>
#include <QString>
#include <optional>

// The size presets of the Image page's format menu, in menu order. Every
// side is a multiple of 16; no two presets share a size.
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
    small,
};

namespace ImageFormats {

const QList<ImageFormat> &all();
qint64 width(ImageFormat format);
qint64 height(ImageFormat format);
// "Quadrat", "Quer 4:3", …
QString name(ImageFormat format);
// The name, " · ", then the size: "Quadrat · 1024 × 1024".
QString label(ImageFormat format);
// The preset of exactly this width and height (orientation counts), or none.
std::optional<ImageFormat> match(qint64 width, qint64 height);
// "1000 × 700".
QString sizeText(qint64 width, qint64 height);
// The preset's name when the size is a preset, else the bare size.
QString title(qint64 width, qint64 height);
// The width, "x" and the height ("1024x1024"), as requests and occasions store a size.
QString sizeValue(ImageFormat format);
// The preset whose size value is exactly the text.
std::optional<ImageFormat> fromSizeValue(const QString &value);

} // namespace ImageFormats
