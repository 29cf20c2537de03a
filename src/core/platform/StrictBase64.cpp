/*
 * Checks length, alphabet and padding position by hand, then lets Qt decode with errors aborting,
 * so malformed text gives nullopt.
 */
#include "core/platform/StrictBase64.h"

std::optional<QByteArray> decodeStrictBase64(QByteArrayView text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype pad = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                           || c == '+' || c == '/';
        if (c == '=') {
            ++pad;
            continue;
        }
        // Once a '=' was seen, any later alphabet character fails, so padding can only end the
        // text.
        if (!alpha || pad > 0)
            return std::nullopt;
    }
    // Rejects "Q===": three pads pass the loop but are never valid.
    if (pad > 2)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}
