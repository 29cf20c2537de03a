#include "core/platform/JsonForms.h"

#include <QRandomGenerator>
#include <cstring>

namespace JsonForms {

QUuid newUuid()
{
    quint64 words[2];
    QRandomGenerator::global()->fillRange(words);
    unsigned char bytes[16];
    std::memcpy(bytes, words, sizeof bytes);
    bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4: random
    bytes[8] = (bytes[8] & 0x3f) | 0x80;  // the RFC 4122 variant
    return QUuid::fromRfc4122(QByteArrayView(bytes, sizeof bytes));
}

} // namespace JsonForms
