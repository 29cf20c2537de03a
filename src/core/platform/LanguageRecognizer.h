#pragma once

#include <QString>

// The language of a text, as the platform's natural-language recognizer tells it.
namespace LanguageRecognizer {

// The code of the text's dominant language ("de", "en", "zh"; a regional or
// script part after "-" cut off), or "un" when there is no confident guess:
// the recognizer must call its guess reliable and the language must cover
// more than 60 % of the text.
QString dominantLanguage(const QString &text);

}  // namespace LanguageRecognizer
