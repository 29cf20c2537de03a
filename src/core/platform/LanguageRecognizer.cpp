/*
 * Asks CLD2 for a text's dominant language and answers "un" unless the library calls its guess
 * reliable; a code that is kept is cut at its first "-".
 */
#include "core/platform/LanguageRecognizer.h"

// The library's header uses FILE without including its declaration.
#include <cstdio>
#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <climits>

namespace LanguageRecognizer {

QString dominantLanguage(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // CLD2 takes the length as an int, so a longer text gets no guess, just as an empty one does.
    if (utf8.isEmpty() || utf8.size() > INT_MAX)
        return QStringLiteral("un");
    CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::Language languages[3];
    int percents[3] = {0, 0, 0};
    double scores[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    int validBytes = 0;
    const CLD2::Language top = CLD2::ExtDetectLanguageSummaryCheckUTF8(
        utf8.constData(), int(utf8.size()), true, &hints, 0, languages, percents, scores, nullptr, &textBytes,
        &reliable, &validBytes);
    if (!reliable || top == CLD2::UNKNOWN_LANGUAGE || languages[0] != top || percents[0] <= 60)
        return QStringLiteral("un");
    const QString code = QString::fromLatin1(CLD2::LanguageCode(top));
    // A code such as "zh-Hant" becomes "zh"; an empty code falls back to "un".
    const QString cut = code.section(QLatin1Char('-'), 0, 0);
    return cut.isEmpty() ? QStringLiteral("un") : cut;
}

}  // namespace LanguageRecognizer
