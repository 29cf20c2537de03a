/*
 * Decodes a signed update description from JSON into an UpdateManifest, and gives nothing at the
 * first failure. It checks every key's type, then the URL's scheme and host, then the file name.
 * It also splits version text into its numbers and compares two versions number by number.
 */
#include "core/kit/UpdateManifest.h"

#include "core/platform/JsonForms.h"

namespace {

using JsonForms::json;

// Gives true with the value only when the key is present and holds a JSON string; a number, null
// or missing key gives false and leaves out unchanged.
bool readString(const json &object, const char *key, QString &out)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

// Absent or null: nullopt and true; a string: its value and true; else false.
bool readOptionalString(const json &object, const char *key, std::optional<QString> &out)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        out.reset();
        return true;
    }
    if (!it->is_string())
        return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

// Accepts only JSON integers, so a float such as 3.0 gives false; an unsigned value above
// INT64_MAX is refused before it is read as a signed 64-bit number.
bool readInteger(const json &object, const char *key, qint64 &out)
{
    auto it = object.find(key);
    if (it == object.end())
        return false;
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return false;
        out = qint64(it->get<std::int64_t>());
        return true;
    }
    return false;
}

} // namespace

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Besides the ASCII controls below 0x20 and DEL, the Other_Control category also catches the
    // C1 controls from 0x80 to 0x9f.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f
            || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

std::optional<UpdateManifest> UpdateManifest::decode(const QByteArray &bytes)
{
    const json object = JsonForms::parseOrDiscarded(bytes);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    UpdateManifest m;
    QString url;
    // The reads short-circuit in this order, so the first missing or mistyped key ends decoding
    // and the partly filled m is dropped.
    if (!readInteger(object, "v", m.v) || !readString(object, "product", m.product)
        || !readString(object, "platform", m.platform) || !readString(object, "version", m.version)
        || !readString(object, "build", m.build) || !readOptionalString(object, "bundleId", m.bundleId)
        || !readOptionalString(object, "minimumSystem", m.minimumSystem) || !readString(object, "url", url)
        || !readString(object, "fileName", m.fileName) || !readInteger(object, "size", m.size)
        || !readString(object, "sha256", m.sha256) || !readString(object, "notes", m.notes))
        return std::nullopt;
    auto published = object.find("published");
    // Any JSON number is accepted here, integer or not, and read as a double.
    if (published == object.end() || !published->is_number())
        return std::nullopt;
    m.published = published->get<double>();
    m.url = QUrl(url, QUrl::StrictMode);
    const QString scheme = m.url.scheme().toLower();
    // The scheme is lower-cased before comparing, so "HTTPS" passes as well as "https".
    if (!m.url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || m.url.host().isEmpty())
        return std::nullopt;
    if (!isPlainFileName(m.fileName))
        return std::nullopt;
    return m;
}

QString UpdateManifest::versionText() const
{
    return build.isEmpty() ? version : version + QStringLiteral(" (") + build + QLatin1Char(')');
}

QList<qint64> versionComponents(const QString &version)
{
    QList<qint64> out;
    QString piece;
    auto flush = [&] {
        if (piece.isEmpty())
            return;
        bool ok = false;
        const qint64 n = piece.toLongLong(&ok);
        out.append(ok ? n : 0);
        piece.clear();
    };
    for (const QChar c : version) {
        // Any Unicode digit counts and is rewritten as its ASCII digit so that toLongLong can read
        // it; every other character ends the current number. Example: "1.4 (212)" gives 1, 4 and
        // 212.
        if (c.isDigit())
            piece.append(QChar(char16_t(u'0' + c.digitValue())));
        else
            flush();
    }
    flush();
    return out;
}

int compareVersions(const QString &a, const QString &b)
{
    const QList<qint64> x = versionComponents(a);
    const QList<qint64> y = versionComponents(b);
    // Comparison runs over the longer list, so "1.4" and "1.4.0" are equal, and "1.10" is above
    // "1.9" since 10 > 9.
    const qsizetype n = std::max(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 p = x.value(i, 0);
        const qint64 q = y.value(i, 0);
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}
