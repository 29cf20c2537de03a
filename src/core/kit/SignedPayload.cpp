/*
 * Checks release descriptions against a P-256 public key given as standard base64 DER. A
 * description is signed as two base64url pieces joined by a dot: the payload, then the signature.
 * Decoding is strict, so each text maps to exactly one byte sequence. The raw 64-byte r‖s
 * signature is rewritten as DER for OpenSSL, which checks it over the payload with SHA-256.
 * OpenSSL objects live in unique_ptr with custom deleters, so early returns free them. Any failed
 * step gives nullopt; success gives the payload bytes.
 */
#include "core/kit/SignedPayload.h"

#include <QStringList>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <memory>

namespace SignedPayload {

namespace {

// Standard alphabet only: '-', '_', '=' and whitespace give -1, so callers must map base64url
// characters and strip padding first.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct SigFree {
    void operator()(ECDSA_SIG *sig) const { ECDSA_SIG_free(sig); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

// A P-256 public key from DER SubjectPublicKeyInfo bytes; null for anything else
// (another curve, another key type, trailing bytes).
std::unique_ptr<EVP_PKEY, PkeyFree> readP256Key(const QByteArray &der)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    std::unique_ptr<EVP_PKEY, PkeyFree> key(d2i_PUBKEY(nullptr, &p, long(der.size())));
    // d2i_PUBKEY advances p past what it consumed. p must land exactly on the end, otherwise
    // trailing bytes were present.
    if (!key || p != reinterpret_cast<const unsigned char *>(der.constData()) + der.size())
        return nullptr;
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
        return nullptr;
    char curve[64] = {};
    size_t length = 0;
    // The EC group name goes into a 64-byte buffer; a missing parameter or a name too long for it
    // fails the call.
    if (EVP_PKEY_get_utf8_string_param(key.get(), "group", curve, sizeof curve, &length) != 1)
        return nullptr;
    // length counts the name without its terminator, so the comparison is against the exact name.
    if (QByteArray(curve, qsizetype(length)) != QByteArrayLiteral("prime256v1"))
        return nullptr;
    return key;
}

// The DER form of a raw r‖s signature of 64 bytes.
QByteArray derSignature(const QByteArray &raw)
{
    if (raw.size() != 64)
        return {};
    std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
    if (!sig)
        return {};
    const auto *bytes = reinterpret_cast<const unsigned char *>(raw.constData());
    // r and s are each 32 big-endian bytes, the field size of P-256.
    BIGNUM *r = BN_bin2bn(bytes, 32, nullptr);
    BIGNUM *s = BN_bin2bn(bytes + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership only when it succeeds, so on failure r and s are freed here;
    // BN_free accepts null.
    if (!r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return {};
    }
    // The first call, with no output, returns the encoded length. The second writes the bytes and
    // advances out.
    const int size = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (size <= 0)
        return {};
    QByteArray der(size, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    if (i2d_ECDSA_SIG(sig.get(), &out) != size)
        return {};
    return der;
}

} // namespace

std::optional<QByteArray> strictBase64Decode(const QByteArray &text)
{
    // The length must be a multiple of four, which is why base64URLDecode pads first. An empty
    // text decodes to an empty byte array.
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // At most two trailing '=' count as padding. A third is left in the body, where base64Value
    // rejects it.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    const qsizetype body = text.size() - padding;
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    quint32 buffer = 0;
    int bits = 0;
    for (qsizetype i = 0; i < body; ++i) {
        const int v = base64Value(text[i]);
        if (v < 0)
            return std::nullopt;
        // Each character adds 6 bits, and a byte is emitted once 8 are buffered. For "TWE=", the
        // body "TWE" holds 18 bits: the bytes 'M' and 'a', plus 2 leftover bits that must be zero.
        // Older bits shift out of the 32-bit buffer; only the pending low bits are read.
        buffer = (buffer << 6) | quint32(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xff));
        }
    }
    // The bits left over by a padded group must be zero: one encoding per value.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    if (padding > 0 && body % 4 == 1)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> base64URLDecode(const QString &piece)
{
    QByteArray text = piece.toUtf8();
    // Maps the base64url alphabet to the standard one and pads to a multiple of four. A
    // 22-character piece gets "==". A piece of 4n+1 characters gets "===", whose third '=' fails
    // decoding.
    text.replace('-', '+').replace('_', '/');
    while (text.size() % 4 != 0)
        text.append('=');
    return strictBase64Decode(text);
}

QString sha256Hex(const QByteArray &digest)
{
    // Lower-case hex, two characters per byte, so a 32-byte SHA-256 digest gives 64 characters.
    return QString::fromLatin1(digest.toHex());
}

std::optional<QByteArray> verify(const QString &signedText, const QString &publicKey)
{
    // Because empty parts are skipped, "a..b" or a text with a leading or trailing dot still
    // yields two pieces. Three non-empty pieces are rejected.
    const QStringList pieces = signedText.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    const auto payload = base64URLDecode(pieces[0]);
    if (!payload)
        return std::nullopt;
    const auto signature = base64URLDecode(pieces[1]);
    if (!signature)
        return std::nullopt;
    // The key is plain padded base64, unlike the two base64url pieces.
    const auto keyBytes = strictBase64Decode(publicKey.toUtf8());
    if (!keyBytes)
        return std::nullopt;
    const auto key = readP256Key(*keyBytes);
    if (!key)
        return std::nullopt;
    // A signature that is not exactly 64 bytes gives an empty DER here and fails.
    const QByteArray der = derSignature(*signature);
    if (der.isEmpty())
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The check is ECDSA with SHA-256 over the decoded payload bytes, not over their base64url
    // text.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return std::nullopt;
    const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(der.constData()),
                                    size_t(der.size()),
                                    reinterpret_cast<const unsigned char *>(payload->constData()),
                                    size_t(payload->size()));
    // EVP_DigestVerify returns 1 only for a valid signature; 0 and negative error codes both
    // reject it.
    if (ok != 1)
        return std::nullopt;
    return payload;
}

} // namespace SignedPayload
