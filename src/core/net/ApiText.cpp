/*
 * Helpers for header values and quoted messages: grapheme counting and cutting with
 * QTextBoundaryFinder, removal of control characters, trimming of spaces, strict integer parsing
 * and line splitting. headerValue chains them in a fixed order: read the header, strip controls,
 * trim, drop an empty result, then cut to n graphemes. cut and shortened both end a text that is
 * too long with U+2026. shortened also backs up to a word's end, and it looks only at a window of
 * the text's start through graphemeCut.
 */
#include "core/net/ApiText.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <charconv>
#include <limits>

namespace ApiText {

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each boundary after position 0 ends one grapheme, so the count of boundaries is the count of
    // graphemes. For example, "a" + U+0301 + "b" reports boundaries at 2 and 3, which gives 2.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString graphemePrefix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // The text ran out before count graphemes, so it holds at most count and all of it is the
        // prefix.
        if (next == -1)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}

std::optional<qsizetype> graphemeCut(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return std::nullopt;  // at most one character per UTF-16 unit
    // A boundary the finder reports well inside a window is one of the whole
    // text too (the rules look at the characters around it); one near the
    // window's end may not be, so those are not trusted.
    constexpr qsizetype margin = 8;
    // The first window is four units per wanted grapheme plus 64, and at least 1024; limit 300
    // gives 1264. It grows fourfold while it ends before the limit-th grapheme. Once a window
    // covers the whole text, every boundary counts.
    for (qsizetype window = std::max<qsizetype>(4 * limit + 64, 1024);; window *= 4) {
        const bool whole = window >= text.size();
        const qsizetype size = whole ? text.size() : window;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), size);
        qsizetype seen = 0;
        qsizetype position = 0;
        for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
            // Further text could move a boundary this close to the window's end, so this window
            // stops and the next, larger one tries again.
            if (!whole && next > size - margin)
                break;
            // limit graphemes end at position and another boundary follows, so the text has more
            // than limit graphemes.
            if (seen == limit)
                return position;
            position = next;
            ++seen;
        }
        // The whole text was scanned and held at most limit graphemes.
        if (whole)
            return std::nullopt;
    }
}

// C0 and C1 controls, DEL and the Unicode line and paragraph separators.
static bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

QString stripControls(const QString &text)
{
    // Most texts hold none: they are handed back shared, not copied.
    if (std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!isControl(c))
            out.append(c);
    return out;
}

static bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QStringView trimSpaces(QStringView text)
{
    while (!text.isEmpty() && isSpaceOrTab(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpaceOrTab(text.back()))
        text.chop(1);
    return text;
}

QString trimSpaces(const QString &text)
{
    const QStringView whole(text);
    const QStringView kept = trimSpaces(whole);
    // The view's offset from the start of the text picks the same span out of the QString.
    return text.mid(kept.data() - whole.data(), kept.size());
}

QString cut(const QString &text, qsizetype n)
{
    // Cheap exit: a value of at most n UTF-16 units has at most n graphemes.
    if (text.size() <= n || graphemeCount(text) <= n)
        return text;
    // n - 1 graphemes plus the ellipsis make n in all. For n of 1 the result is just the ellipsis.
    return graphemePrefix(text, n - 1) + QChar(0x2026);
}

QString shortened(const QString &text, qsizetype n)
{
    // end is where n - 1 graphemes stop; an n below 1 is read as 1. The text comes back whole
    // unless it has more than n graphemes, so only a text that needs the ellipsis is cut.
    const std::optional<qsizetype> end = graphemeCut(text, std::max<qsizetype>(n, 1) - 1);
    if (!end || !graphemeCut(text, n))
        return text;
    QStringView kept = QStringView(text).first(*end);
    // Back to the end of the last whole word, where that keeps more than half.
    const auto isBlank = [](QChar c) { return c.isSpace(); };
    // The cut falls inside a word, so blank moves left to just after the previous blank. If kept
    // is 20 units, a blank ending at 14 cuts it to 14, but one ending at 8 leaves it as it is.
    if (!isBlank(text.at(*end))) {
        qsizetype blank = kept.size();
        while (blank > 0 && !isBlank(kept.at(blank - 1)))
            --blank;
        if (blank > kept.size() / 2)
            kept = kept.first(blank);
    }
    // Trailing blanks go, so the ellipsis follows the last word directly.
    while (!kept.isEmpty() && isBlank(kept.back()))
        kept.chop(1);
    // A sentence's end says itself where the quote stops.
    if (kept.endsWith(u'.') || kept.endsWith(u'!') || kept.endsWith(u'?'))
        return kept.toString();
    return kept.toString() + QChar(0x2026);
}

std::optional<QString> headerValue(QAnyStringView lowerName, qsizetype n, const HttpRequest &request)
{
    const std::optional<QString> given = request.headers.textOrLatin1(lowerName);
    if (!given)
        return std::nullopt;
    const QString value = trimSpaces(stripControls(*given));
    if (value.isEmpty())
        return std::nullopt;
    return cut(value, n);
}

std::optional<qint64> parseInteger(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')) {
        negative = text.at(0) == QLatin1Char('-');
        i = 1;
    }
    if (i >= text.size())
        return std::nullopt;
    // Accumulate negatively so that the most negative value fits.
    qint64 value = 0;
    // value stays at or below zero. The check keeps value * 10 - digit at or above the minimum.
    // "9223372036854775808" passes only as exactly the minimum, and without a minus sign it is
    // then refused.
    for (; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < '0' || u > '9')
            return std::nullopt;
        const int digit = u - '0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}


namespace {

bool isLineBreak(char16_t u)
{
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

QStringList splitAtLineBreaks(const QString &text, int maxSplits, bool omitEmpty)
{
    QStringList pieces;
    if (text.isEmpty())
        return omitEmpty ? pieces : QStringList{QString()};
    int splits = 0;
    qsizetype start = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // After maxSplits pieces, the rest, with its breaks, becomes the last piece. "a\nb\nc"
        // with maxSplits 1 gives "a" and "b\nc".
        if (maxSplits >= 0 && splits >= maxSplits)
            break;
        const char16_t u = text.at(i).unicode();
        if (!isLineBreak(u)) {
            ++i;
            continue;
        }
        const QString piece = text.mid(start, i - start);
        qsizetype next = i + 1;
        // CR followed by LF is one break, not two breaks with an empty piece between them.
        if (u == 0x0D && next < n && text.at(next).unicode() == 0x0A)
            ++next;
        // An omitted empty piece does not count toward maxSplits.
        if (!(omitEmpty && piece.isEmpty())) {
            pieces.append(piece);
            ++splits;
        }
        start = next;
        i = next;
    }
    const QString rest = text.mid(start);
    if (!(omitEmpty && rest.isEmpty()))
        pieces.append(rest);
    return pieces;
}

} // namespace ApiText
