/*
 * Maps each image-format preset to its width, height and display name through one constant table,
 * and turns sizes into texts and back. The lookup helper indexes the table by the enum's integer
 * value, and the other functions read through it or scan the table in order, returning the first
 * hit. The table and the lazily built format list are the only state.
 */
#include "core/service/ImageFormat.h"

namespace ImageFormats {

namespace {

struct Preset {
    ImageFormat format;
    qint64 width;
    qint64 height;
    const char *name;
};

// The rows must stay in the enum's declaration order, because the lookup below indexes by
// int(format): a4Portrait is the sixth enumerator (value 5), so it must be the sixth row.
constexpr Preset presets[] = {
    {ImageFormat::square, 1024, 1024, "Quadrat"},
    {ImageFormat::landscape, 1024, 768, "Quer 4:3"},
    {ImageFormat::portrait, 768, 1024, "Hoch 3:4"},
    {ImageFormat::wide, 1344, 768, "Breit 16:9"},
    {ImageFormat::tall, 768, 1344, "Hoch 9:16"},
    {ImageFormat::a4Portrait, 848, 1200, "A4 Hochformat"},
    {ImageFormat::a4Landscape, 1200, 848, "A4 Querformat"},
    {ImageFormat::tabletLandscape, 1152, 864, "Tablet Querformat"},
    {ImageFormat::tabletPortrait, 864, 1152, "Tablet Hochformat"},
    {ImageFormat::phoneLandscape, 1520, 704, "Handy Querformat"},
    {ImageFormat::phonePortrait, 704, 1520, "Handy Hochformat"},
    {ImageFormat::small, 512, 512, "Klein"},
};

const Preset &preset(ImageFormat format) { return presets[int(format)]; }

} // namespace

const QList<ImageFormat> &all()
{
    // This is built once, on the first call, in table order. Function-local static initialisation
    // is thread-safe.
    static const QList<ImageFormat> list = [] {
        QList<ImageFormat> formats;
        for (const Preset &p : presets)
            formats.append(p.format);
        return formats;
    }();
    return list;
}

qint64 width(ImageFormat format) { return preset(format).width; }
qint64 height(ImageFormat format) { return preset(format).height; }
QString name(ImageFormat format) { return QString::fromUtf8(preset(format).name); }

QString sizeText(qint64 width, qint64 height)
{
    return QString::number(width) + QStringLiteral(" × ") + QString::number(height);
}

QString label(ImageFormat format) { return name(format) + QStringLiteral(" · ") + sizeText(width(format), height(format)); }

// Orientation counts: (768, 1024) gives portrait, (1024, 768) gives landscape, and (1000, 700)
// gives nullopt.
std::optional<ImageFormat> match(qint64 width, qint64 height)
{
    for (const Preset &p : presets)
        if (p.width == width && p.height == height)
            return p.format;
    return std::nullopt;
}

QString title(qint64 width, qint64 height)
{
    const std::optional<ImageFormat> format = match(width, height);
    // For example, (1344, 768) gives "Breit 16:9", while (1000, 700) gives "1000 × 700".
    return format ? name(*format) : sizeText(width, height);
}

QString sizeValue(ImageFormat format)
{
    return QString::number(width(format)) + u'x' + QString::number(height(format));
}

std::optional<ImageFormat> fromSizeValue(const QString &value)
{
    // The whole text must be equal, so "1024x1024" finds square, but "1024X1024" or " 1024x1024"
    // finds nothing.
    for (ImageFormat format : all())
        if (sizeValue(format) == value)
            return format;
    return std::nullopt;
}

} // namespace ImageFormats
