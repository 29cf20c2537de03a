/*
 * Holds a newly generated elliptic-curve key for one test and turns payloads into the update kit's
 * signed text. sign() base64url-encodes the payload and has OpenSSL sign it with SHA-256. It
 * unpacks the DER signature into r and s, 32 bytes each, and joins the two encoded parts with a
 * dot. signJson() does the same for a manifest dumped in its insertion order. publicKey() exports
 * the matching key so a test can hand it to the code that verifies. The key is freed with the
 * object, and copying is refused so it is freed only once.
 */
#pragma once

// A P-256 key pair made by OpenSSL for one test, and the signed texts of the
// update kit made with it: "<base64url payload>.<base64url raw r‖s>".

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

class TestSigner {
public:
    // Each construction generates a fresh key pair on the named curve, so no two signers share a
    // key.
    explicit TestSigner(const char *curve = "P-256") : m_key(EVP_EC_gen(curve)) {}
    ~TestSigner() { EVP_PKEY_free(m_key); }
    TestSigner(const TestSigner &) = delete;
    TestSigner &operator=(const TestSigner &) = delete;

    // Standard base64 of the DER SubjectPublicKeyInfo.
    QString publicKey() const
    {
        // Called with a null output pointer, i2d_PUBKEY only returns the encoded length. The
        // second call writes the bytes and advances the pointer it is given, which is why it works
        // on the copy p rather than on der.data().
        const int size = i2d_PUBKEY(m_key, nullptr);
        QByteArray der(size, Qt::Uninitialized);
        auto *p = reinterpret_cast<unsigned char *>(der.data());
        i2d_PUBKEY(m_key, &p);
        return QString::fromLatin1(der.toBase64());
    }

    // The DER signature of OpenSSL over SHA-256 of `data`.
    QByteArray derSignature(const QByteArray &data) const
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        size_t size = 0;
        // This is the two-call pattern. The first EVP_DigestSign, with a null buffer, reports the
        // largest possible size. The second writes the signature and sets size to its actual
        // length.
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, m_key);
        EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char *>(data.constData()),
                       size_t(data.size()));
        QByteArray sig(qsizetype(size), Qt::Uninitialized);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(sig.data()), &size,
                       reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        // DER-encoded ECDSA signatures vary in length because r and s are stored as minimal
        // integers, so the buffer is cut to the length the second call reported.
        sig.truncate(qsizetype(size));
        return sig;
    }

    // The raw 64-byte form r‖s.
    QByteArray rawSignature(const QByteArray &data) const
    {
        const QByteArray der = derSignature(data);
        const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
        // Parses the DER back into its two integers r and s.
        ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
        QByteArray raw(64, '\0');
        // BN_bn2binpad left-pads with zeros to exactly 32 bytes. An r that encodes to 31 bytes
        // therefore gets one zero byte in front, and s still starts at offset 32.
        BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char *>(raw.data()), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char *>(raw.data()) + 32, 32);
        ECDSA_SIG_free(sig);
        return raw;
    }

    static QString base64Url(const QByteArray &bytes)
    {
        // Uses the URL-safe alphabet without '=' padding, so a 64-byte raw signature becomes 86
        // characters.
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }

    QString sign(const QByteArray &payload) const
    {
        return base64Url(payload) + QLatin1Char('.') + base64Url(rawSignature(payload));
    }

    QString signJson(const nlohmann::ordered_json &manifest) const
    {
        // dump() without an indent gives compact text, and ordered_json keeps the insertion order,
        // so the same manifest always yields the same signed bytes.
        return sign(QByteArray::fromStdString(manifest.dump()));
    }

    // A release description with every field; change what a test needs.
    static nlohmann::ordered_json manifest(const QString &version, const QString &build, const QString &url,
                                           qint64 size, const QString &sha256)
    {
        // Tests override single fields on the returned object, for example manifest["size"] = ...,
        // before signing it.
        return nlohmann::ordered_json{{"v", 1},
                                      {"product", "TESSRO"},
                                      {"platform", "linux"},
                                      {"version", version.toStdString()},
                                      {"build", build.toStdString()},
                                      {"bundleId", "de.tessro.app"},
                                      {"minimumSystem", "2.17"},
                                      {"url", url.toStdString()},
                                      {"fileName", "Tessro-neu.tar.gz"},
                                      {"size", size},
                                      {"sha256", sha256.toStdString()},
                                      {"notes", "Schneller und sicherer."},
                                      {"published", 760000000.0}};
    }

private:
    EVP_PKEY *m_key = nullptr;
};
