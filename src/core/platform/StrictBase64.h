#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// Base64 as strict decoders read it: padded to a multiple of 4, standard
// alphabet, no white space; nullopt for anything else.
std::optional<QByteArray> decodeStrictBase64(QByteArrayView text);
