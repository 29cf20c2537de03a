/*
 * Maps each ImageFormat to a German name and a pixel size through one static table, and derives
 * display labels and "WxH" size strings from that table. The table is indexed by the enum's
 * numeric value, so its rows must stay in the enum's declaration order. A reordered enum would
 * silently pair names with the wrong sizes. fromSizeValue reverses sizeValue by scanning all().
 */
#include "core/config/ImageFormat.h"

namespace {

// One table row: display name and pixel size.
struct Preset {
    const char *name;
    int width;
    int height;
};

const Preset &preset(ImageFormat format)
{
    static const Preset table[] = {
        {"Quadrat", 1024, 1024},          {"Quer 4:3", 1024, 768},           {"Hoch 3:4", 768, 1024},
        {"Breit 16:9", 1344, 768},        {"Hoch 9:16", 768, 1344},          {"A4 Hochformat", 848, 1200},
        {"A4 Querformat", 1200, 848},     {"Tablet Querformat", 1152, 864},  {"Tablet Hochformat", 864, 1152},
        {"Handy Querformat", 1520, 704},  {"Handy Hochformat", 704, 1520},   {"Klein", 512, 512},
    };
    // For example wide has the value 3 and picks {"Breit 16:9", 1344, 768}. The index is valid for
    // the twelve enumerators.
    return table[int(format)];
}

} // namespace

namespace ImageFormats {

const QList<ImageFormat> &all()
{
    static const QList<ImageFormat> list{ImageFormat::square,          ImageFormat::landscape,
                                         ImageFormat::portrait,        ImageFormat::wide,
                                         ImageFormat::tall,            ImageFormat::a4Portrait,
                                         ImageFormat::a4Landscape,     ImageFormat::tabletLandscape,
                                         ImageFormat::tabletPortrait,  ImageFormat::phoneLandscape,
                                         ImageFormat::phonePortrait,   ImageFormat::small};
    return list;
}

int width(ImageFormat format) { return preset(format).width; }
int height(ImageFormat format) { return preset(format).height; }

QString label(ImageFormat format)
{
    return QString::fromUtf8(preset(format).name) + QStringLiteral(" · ") + QString::number(width(format))
        + QStringLiteral(" × ") + QString::number(height(format));
}

QString sizeValue(ImageFormat format)
{
    // For example wide gives "1344x768", with a lowercase x and no spaces.
    return QString::number(width(format)) + u'x' + QString::number(height(format));
}

std::optional<ImageFormat> fromSizeValue(const QString &value)
{
    // The comparison is exact, so "1344X768" or "1344 x 768" finds nothing. The twelve sizes are
    // all distinct, so at most one preset matches.
    for (ImageFormat format : all())
        if (sizeValue(format) == value)
            return format;
    return std::nullopt;
}

} // namespace ImageFormats
