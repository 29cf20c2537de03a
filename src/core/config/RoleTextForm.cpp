// The one-line text form of a role: key=value pieces joined by ";", values
// percent-encoded.
#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/platform/NumberText.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Presets far beyond any engine's range are cut to these bounds, so that
// later integer conversions cannot overflow.
constexpr double maxSteps = 10000;
constexpr double maxDuration = 86400; // one day, in seconds

// The fixed order of keys in specString's output; a key not listed here is never written, even
// when it is present in the pairs.
const char *const specKeys[] = {"task",   "engine", "model", "reasoning", "temperature", "images_to", "system", "steps",
                                "size",   "voice",  "language", "speed",  "duration",    "enhance",   "format"};

// printf's "%g" in the C locale: six significant digits, an exact tie rounded
// to the even digit (1234565 gives 1.23456e+06).
QString formatG(double value) { return NumberText::general(value); }

// Letters, marks and digits of any script stay unescaped, along with a few ASCII punctuation
// characters. ";", "=", "%", spaces and other symbols are escaped, so an encoded value can never
// split a piece or a key.
bool isSafeChar(char32_t c)
{
    static const QString extra = QStringLiteral("-._~/:@+,()!*'");
    // The c < 0x80 guard keeps the char16_t cast exact, since only ASCII characters appear in
    // extra.
    if (c < 0x80 && extra.contains(QChar(char16_t(c))))
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}

// The value of one hex digit in either case, or -1 for anything else.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

// Works on code points, so a character outside the basic plane is judged as a whole. An unsafe
// character is written as its UTF-8 bytes, each as %XX in upper case. Examples: a space becomes
// "%20", and "€" becomes "%E2%82%AC".
QString Role::specEncode(const QString &value)
{
    QString out;
    out.reserve(value.size());
    const auto codePoints = value.toUcs4();
    for (char32_t c : codePoints) {
        if (isSafeChar(c)) {
            out.append(QString::fromUcs4(&c, 1));
            continue;
        }
        const QByteArray bytes = QString::fromUcs4(&c, 1).toUtf8();
        for (unsigned char b : bytes)
            out.append(u'%').append(QString::asprintf("%02X", b));
    }
    return out;
}

std::optional<QString> Role::specDecode(const QString &value)
{
    QByteArray bytes;
    bytes.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // Characters other than "%" are copied as UTF-8, so decoded bytes and literal text join
        // into one byte string that is decoded once at the end.
        if (value[i] != u'%') {
            // Copy the character (a surrogate pair as a whole) as UTF-8.
            qsizetype n = value[i].isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
            bytes.append(value.mid(i, n).toUtf8());
            i += n - 1;
            continue;
        }
        const int hi = i + 1 < value.size() ? hexValue(value[i + 1]) : -1;
        const int lo = i + 2 < value.size() ? hexValue(value[i + 2]) : -1;
        // A "%" not followed by two hex digits, as in "%2" at the end or "%zz", makes the whole
        // value undecodable.
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.append(char(hi * 16 + lo));
        i += 2;
    }
    // The collected bytes are decoded at once; an invalid sequence, such as a lone "%FF", sets
    // hasError and gives nullopt.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<double> Role::specNumber(const QString &value)
{
    QByteArray text = value.toUtf8();
    // The comma becomes a dot, so "1,5" reads as 1.5; from_chars never consults the locale.
    text.replace(',', '.');
    const char *begin = text.constData();
    const char *end = begin + text.size();
    // from_chars rejects a leading "+", so one is skipped; "+-1" or "++1" is refused rather than
    // read.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && (*begin == '-' || *begin == '+'))
            return std::nullopt;
    }
    if (begin == end)
        return std::nullopt;
    // Plain decimal and exponent forms only: hexadecimal, infinity and
    // not-a-number spellings give no number.
    double result = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, result, std::chars_format::general);
    // Trailing text makes the whole value fail, so "1.5x" gives nullopt.
    if (ptr != end)
        return std::nullopt;
    // from_chars leaves result untouched when the value is out of range, so the C-locale strtod_l
    // result is taken instead. "1e-400" gives 0, while "1e400" gives HUGE_VAL, which the finite
    // check below then refuses.
    if (ec == std::errc::result_out_of_range) {
        // Too small a number is the nearest one (0 or a subnormal value), as
        // the C conversion gives it; too large a one is not finite.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        const std::string text(begin, end);
        result = cLocale ? strtod_l(text.c_str(), nullptr, cLocale) : HUGE_VAL;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    if (!std::isfinite(result))
        return std::nullopt;
    return result;
}

QUuid Role::specID(const QString &text)
{
    // The same text always gives the same id, so a text form parsed twice yields equal roles; the
    // first 16 bytes of the SHA-256 digest form the UUID.
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QUuid::fromRfc4122(digest.left(16));
}

std::optional<QString> Role::specValue(const QHash<QString, QString> &pairs, const QString &key)
{
    const auto it = pairs.constFind(key);
    // An empty value counts as absent, so "voice=" leaves that preset unset.
    if (it == pairs.constEnd() || it->isEmpty())
        return std::nullopt;
    return *it;
}

QString Role::specEngineID(const QString &text)
{
    // A text that Engine::find accepts is kept as the id. Otherwise engine names are compared by
    // their clean form, so "My Engine" finds an engine named "my-engine"; failing both, the text
    // stays as given.
    if (Engine::find(text))
        return text;
    const QString clean = cleanName(text);
    for (const Engine &e : Settings::engines())
        if (cleanName(e.name) == clean)
            return e.id;
    return text;
}

bool Role::specHasTask(const Role &role)
{
    // Looks at the role's name, which parseSpec sets to the whole text form; the name is
    // lower-cased, so "Task=" also counts.
    const QStringList pieces = role.name.toLower().split(u';', Qt::SkipEmptyParts);
    for (const QString &piece : pieces)
        if (Settings::trimBlanks(piece).startsWith(QStringLiteral("task=")))
            return true;
    return false;
}

QString Role::specString(const Role &role)
{
    QHash<QString, QString> pairs;
    // Non-finite numbers are left out, because specNumber would refuse them on the way back.
    auto number = [&](const char *key, const std::optional<double> &v) {
        if (v && std::isfinite(*v))
            pairs.insert(QString::fromLatin1(key), formatG(*v));
    };
    auto text = [&](const char *key, const std::optional<QString> &v) {
        if (v)
            pairs.insert(QString::fromLatin1(key), *v);
    };
    pairs.insert(QStringLiteral("task"), Occasions::rawValue(role.occasion));
    pairs.insert(QStringLiteral("model"), role.model);
    text("engine", role.engine);
    // Only the presets of the role's occasion are written: text adds images_to and then falls
    // through to share vision's keys.
    switch (role.occasion) {
    case Occasion::text:
        text("images_to", role.imagesTo);
        [[fallthrough]];
    case Occasion::vision:
        text("reasoning", role.reasoning);
        number("temperature", role.temperature);
        text("system", role.systemPrompt);
        break;
    case Occasion::image:
        if (role.steps)
            pairs.insert(QStringLiteral("steps"), QString::number(*role.steps));
        text("size", role.size);
        break;
    case Occasion::speech:
        text("voice", role.voice);
        text("language", role.language);
        // A speed of exactly 1.0 and an enhance of true are left out of the text.
        if (role.speed && *role.speed != 1.0)
            number("speed", role.speed);
        text("format", role.format);
        break;
    case Occasion::transcription: text("language", role.language); break;
    case Occasion::music:
        number("duration", role.duration);
        if (role.steps)
            pairs.insert(QStringLiteral("steps"), QString::number(*role.steps));
        if (role.enhance && !*role.enhance)
            pairs.insert(QStringLiteral("enhance"), QStringLiteral("false"));
        text("format", role.format);
        break;
    }
    QStringList pieces;
    // Pieces follow the order of specKeys rather than hash order, so the same role always gives
    // the same string; empty values, such as an empty model, are dropped. Example: a text role
    // with model "m" and temperature 0.7 gives "task=text;model=m;temperature=0.7".
    for (const char *key : specKeys) {
        const QString value = pairs.value(QString::fromLatin1(key));
        if (!value.isEmpty())
            pieces << QString::fromLatin1(key) + u'=' + specEncode(value);
    }
    return pieces.join(u';');
}

std::optional<Role> Role::parseSpec(const QString &text)
{
    const QString t = text.trimmed();
    // Text without "=" is never a text form, so a plain role name goes on to the name lookup in
    // Roles::named.
    if (!t.contains(u'='))
        return std::nullopt;
    QHash<QString, QString> pairs;
    // Empty pieces and pieces without "=" are skipped, and keys are lower-cased. A later duplicate
    // key overwrites an earlier one, and a value that does not decode is kept as written.
    for (const QString &piece : t.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = Settings::trimBlanks(piece.left(eq)).toLower();
        const QString raw = Settings::trimBlanks(piece.mid(eq + 1));
        pairs.insert(key, specDecode(raw).value_or(raw));
    }
    auto value = [&](const char *key) { return specValue(pairs, QString::fromLatin1(key)); };
    auto number = [&](const char *key) -> std::optional<double> {
        const auto v = value(key);
        return v ? specNumber(*v) : std::nullopt;
    };

    Role role;
    role.id = specID(t);
    role.name = t;
    role.occasion = Occasion::text;
    if (const auto task = value("task"))
        role.occasion = Occasions::fromRaw(task->toLower()).value_or(Occasion::text);
    // Read directly from the pairs, so a missing or empty model stays an empty string.
    role.model = pairs.value(QStringLiteral("model"));
    if (const auto engine = value("engine"))
        role.engine = specEngineID(*engine);
    role.reasoning = value("reasoning");
    role.imagesTo = value("images_to");
    role.systemPrompt = value("system");
    role.size = value("size");
    role.voice = value("voice");
    role.language = value("language");
    role.format = value("format");
    role.temperature = number("temperature");
    role.speed = number("speed");
    // Duration and steps are clamped first, and steps is then truncated toward zero: "steps=1e9"
    // gives 10000, and "steps=2.7" gives 2.
    if (const auto d = number("duration"))
        role.duration = std::clamp(*d, -maxDuration, maxDuration);
    if (const auto s = number("steps"))
        role.steps = qint64(std::trunc(std::clamp(*s, -maxSteps, maxSteps)));
    if (const auto e = value("enhance")) {
        const QString lower = e->toLower();
        // Any value other than false, no, 0 or nein (in any case) turns enhance on.
        role.enhance = !(lower == u"false" || lower == u"no" || lower == u"0" || lower == u"nein");
    }
    return role;
}
