/*
 * Holds the fixed list of image styles, each a display name paired with an English prompt phrase,
 * and looks a phrase up by its name. The list is built once on first use and handed out by
 * reference. The lookup scans it in menu order, so the first entry with a matching name wins, and
 * "Frei" yields an empty phrase just like an unknown name.
 */
#include "core/service/ImageStyles.h"

namespace ImageStyles {

const QList<QPair<QString, QString>> &all()
{
    // The function-local static is initialised once and thread-safely, so the returned reference
    // stays valid for the rest of the program.
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("Frei"), QString()},
        {QStringLiteral("Foto"), QStringLiteral("photorealistic photograph, natural light, realistic detail")},
        {QStringLiteral("Illustration"), QStringLiteral("clean digital illustration, friendly, flat colors")},
        {QStringLiteral("Aquarell"), QStringLiteral("watercolor painting on paper, soft edges")},
        {QStringLiteral("Bleistift"), QStringLiteral("pencil sketch, hand-drawn, monochrome")},
        {QStringLiteral("3D"), QStringLiteral("3D render, soft studio lighting, smooth materials")},
        {QStringLiteral("Comic"), QStringLiteral("comic book style, bold outlines, vivid colors")},
        {QStringLiteral("Piktogramm"), QStringLiteral("simple flat icon, minimal, centered, plain background")},
        {QStringLiteral("Pixelgrafik 16 Bit"),
         QStringLiteral("16-bit pixel art, retro video game style, SNES era, limited color palette, crisp hard-edged "
                        "pixels, no anti-aliasing, no blur")},
        {QStringLiteral("Pixelgrafik 8 Bit"),
         QStringLiteral("8-bit pixel art, NES era retro game style, very small color palette, chunky blocky pixels, no "
                        "anti-aliasing, no gradients")},
        {QStringLiteral("Sprite"),
         QStringLiteral("single pixel art game sprite, retro 16-bit style, centered, plain solid background, crisp "
                        "pixels, no anti-aliasing")},
    };
    return list;
}

QString phrase(const QString &name)
{
    // The comparison is exact and case-sensitive: "foto" matches nothing and yields the same empty
    // text as "Frei".
    for (const auto &[styleName, text] : all())
        if (styleName == name)
            return text;
    return {};
}

} // namespace ImageStyles
