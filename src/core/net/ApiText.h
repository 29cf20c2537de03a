#pragma once

#include "core/net/HttpRequest.h"

#include <QString>
#include <QStringList>
#include <optional>

// Text rules for header values shown or echoed by the service.
namespace ApiText {

// Number of user-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString &text);
// The first `count` user-perceived characters.
QString graphemePrefix(const QString &text, qsizetype count);
// Where the first `limit` user-perceived characters end, when the text has
// more than `limit`; none when it has at most that many. Looks at a window of
// the text's start (widened only while it holds too few), so a text of
// megabytes costs what its first characters cost.
std::optional<qsizetype> graphemeCut(const QString &text, qsizetype limit);
// Removes control characters (C0 incl. CR, LF, NUL, tab; DEL; C1) and the
// Unicode line and paragraph separators, which must never reach a header line.
QString stripControls(const QString &text);
// Removes spaces and tabs (Unicode space separators and U+0009) at both ends;
// line breaks stay.
QString trimSpaces(const QString &text);
// The same as a view into `text` (no copy).
QStringView trimSpaces(QStringView text);
// At most n user-perceived characters: longer values become their first n - 1
// characters followed by "…".
QString cut(const QString &text, qsizetype n);
// A message from outside (a service's or an engine's error) within a sentence
// of ours: at most n user-perceived characters; a longer one keeps its start
// up to the end of a word (where one ends in its second half, else up to its
// n - 1st character) followed by "…", left out where the kept start ends a
// sentence (". ! ?": "versuchen.…" reads as four dots). Only the start of the
// text is looked at.
QString shortened(const QString &text, qsizetype n);

// The common reading rule of the metadata headers: the value, read as UTF-8
// or as Latin-1 when it is not valid UTF-8 (control characters removed),
// trimmed of spaces and tabs, nullopt when missing or empty, cut to n
// characters. The name is given in lower case.
std::optional<QString> headerValue(QAnyStringView lowerName, qsizetype n, const HttpRequest &request);

// A whole decimal integer with an optional leading sign and nothing else;
// nullopt on anything else or on overflow of 64 bits.
std::optional<qint64> parseInteger(const QString &text);

// Splits at LF, VT, FF, CR, CRLF, NEL, LS and PS; maxSplits < 0: no limit.
QStringList splitAtLineBreaks(const QString &text, int maxSplits, bool omitEmpty);

} // namespace ApiText
