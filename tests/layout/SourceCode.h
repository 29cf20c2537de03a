// What the layout tests read of a source file: its code without comments and
// literals, at the same offsets, so that a brace, a word or a "//" in a string
// never counts and a finding keeps its line.
#pragma once

#include <QString>

namespace SourceCode {

// Whether the quote at `i` follows a number, as a digit separator does (1'000, 0xFF'FF).
inline bool digitSeparatorAt(const QString &text, qsizetype i)
{
    qsizetype k = i;
    while (k > 0 && (text[k - 1].isLetterOrNumber() || text[k - 1] == u'_'))
        --k;
    return k < i && text[k].isDigit();
}

// Whether the R at `i` opens a raw string literal: alone or after u8, u, U or L.
inline bool rawStringAt(const QString &text, qsizetype i)
{
    if (i + 1 >= text.size() || text[i] != u'R' || text[i + 1] != u'"')
        return false;
    qsizetype k = i;
    while (k > 0 && (text[k - 1].isLetterOrNumber() || text[k - 1] == u'_'))
        --k;
    const QStringView prefix = QStringView(text).mid(k, i - k);
    return prefix.isEmpty() || prefix == u"u8" || prefix == u"u" || prefix == u"U" || prefix == u"L";
}

// The text with comments, string and character literals (also u'x', L"x",
// R"(x)") blanked out, kept at the same length with its line breaks.
inline QString codeOnly(const QString &text)
{
    QString out = text;
    const qsizetype n = text.size();
    auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k)
            if (out[k] != u'\n')
                out[k] = u' ';
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        if (c == u'/' && next == u'/') {
            const qsizetype end = text.indexOf(u'\n', i);
            blank(i, end < 0 ? n : end);
            i = end < 0 ? n : end;
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            blank(i, end < 0 ? n : end + 2);
            i = end < 0 ? n : end + 2;
        } else if (rawStringAt(text, i)) {
            const qsizetype open = text.indexOf(u'(', i);
            const QString closing = u')' + text.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = open < 0 ? -1 : text.indexOf(closing, open);
            blank(i, end < 0 ? n : end + closing.size());
            i = end < 0 ? n : end + closing.size();
        } else if (c == u'"' || (c == u'\'' && !digitSeparatorAt(text, i))) {
            qsizetype k = i + 1;
            while (k < n && text[k] != c && text[k] != u'\n')
                k += text[k] == u'\\' ? 2 : 1;
            blank(i, k + 1);
            i = k + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The code with preprocessor lines (and their continuations) blanked too.
inline QString withoutDirectives(const QString &code)
{
    QString out = code;
    const qsizetype n = code.size();
    bool lineStart = true;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = code[i];
        if (c == u'\n') {
            lineStart = true;
            continue;
        }
        if (lineStart && c == u'#') {
            qsizetype end = i;
            while (end < n && !(code[end] == u'\n' && (end == 0 || code[end - 1] != u'\\')))
                ++end;
            for (qsizetype k = i; k < end; ++k)
                if (out[k] != u'\n')
                    out[k] = u' ';
            i = end - 1;
            continue;
        }
        if (!c.isSpace())
            lineStart = false;
    }
    return out;
}

// The line (from 1) of offset `at`.
inline int lineAt(const QString &text, qsizetype at)
{
    return int(QStringView(text).left(at).count(u'\n')) + 1;
}

} // namespace SourceCode
