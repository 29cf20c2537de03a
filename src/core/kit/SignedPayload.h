#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Signed texts of the update kit: "<payload>.<signature>", both base64url,
// the signature a raw 64-byte P-256 ECDSA signature (r then s, big-endian)
// over the SHA-256 of the decoded payload bytes. Pure functions, any thread.
namespace SignedPayload {

// The payload bytes when the signature verifies with `publicKey` (standard
// base64 of a DER SubjectPublicKeyInfo of a P-256 key), else nothing.
std::optional<QByteArray> verify(const QString &signedText, const QString &publicKey);

// Strict standard base64: only the alphabet, "=" padding at the end only
// (at most two), and a length that is a multiple of 4. No blanks, no breaks.
std::optional<QByteArray> strictBase64Decode(const QByteArray &text);

// base64url: "-" to "+", "_" to "/", padded with "=" to a multiple of 4, then
// strict base64.
std::optional<QByteArray> base64URLDecode(const QString &piece);

// Lower-case hexadecimal text of a digest, two digits per byte.
QString sha256Hex(const QByteArray &digest);

} // namespace SignedPayload
