#include "ui/widgets/Quote.h"

#include <QList>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

// A blank that may break a line; the no-break spaces keep their word together.
bool isBlank(QChar c)
{
    if (c == u' ' || c == u'\t')
        return true;
    return c.category() == QChar::Separator_Space && c != QChar(0x00A0) && c != QChar(0x2007) && c != QChar(0x202F);
}

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x2028) || c == QChar(0x2029);
}

void dropTrailingBlanks(QString &out)
{
    qsizetype end = out.size();
    while (end > 0 && isBlank(out.at(end - 1)))
        --end;
    out.truncate(end);
}

QString quote(const QString &text, bool oneLine, int maxLines, int maxCharacters)
{
    maxLines = std::max(1, maxLines);
    maxCharacters = std::max(1, maxCharacters);
    // Blanks and line breaks before the first word say nothing.
    qsizetype start = 0;
    while (start < text.size() && (isBlank(text.at(start)) || isBreak(text.at(start))))
        ++start;
    const QStringView rest = QStringView(text).sliced(start);
    // Only a window of the text is looked at: a character of the quote is
    // rarely more than a few code units. The boundaries the finder reports
    // near the window's end may not be those of the whole text and are not
    // used; a text cut there (a character of hundreds of marks) ends in "…".
    const qsizetype window = qsizetype(maxCharacters) * 8 + 64;
    const bool wholeText = rest.size() <= window;
    const QStringView piece = wholeText ? rest : rest.first(window);
    constexpr qsizetype margin = 16;

    QString out;
    out.reserve(std::min<qsizetype>(piece.size(), qsizetype(maxCharacters) * 2) + 2);
    int characters = 0;
    int lines = 1;
    int word = 0;              // characters since the last blank or break
    qsizetype lastBlank = -1;  // where in `out` the last blank or break stands
    bool blankPending = false; // a run of blanks and breaks before the next word (one line)
    bool cut = !wholeText;
    bool wordCut = false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece.data(), piece.size());
    qsizetype from = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (!wholeText && next > piece.size() - margin)
            break;
        const QStringView character = piece.sliced(from, next - from);
        from = next;
        const QChar first = character.front();
        const bool blank = isBlank(first);
        if (blank || isBreak(first)) {
            word = 0;
            if (oneLine) {
                blankPending = true;
                continue;
            }
            if (blank) {
                if (characters >= maxCharacters) {
                    cut = true;
                    break;
                }
                out += first;
                lastBlank = out.size() - 1;
                ++characters;
                continue;
            }
            dropTrailingBlanks(out);
            if (lines == maxLines) {
                cut = true;
                break;
            }
            out += u'\n';
            lastBlank = out.size() - 1;
            ++lines;
            continue;
        }
        if (first.category() == QChar::Other_Control)
            continue;  // a control character shows as nothing (or a box)
        if (characters + (blankPending ? 1 : 0) >= maxCharacters) {
            cut = true;
            break;
        }
        if (word >= Quote::wordLimit) {
            if (oneLine) {
                cut = true;
                wordCut = true;
                break;
            }
            // A line of a block keeps going, with a place where it may wrap.
            out += QChar(0x200B);
            word = 0;
        }
        if (blankPending) {
            out += u' ';
            lastBlank = out.size() - 1;
            ++characters;
            blankPending = false;
        }
        out += character;
        ++characters;
        ++word;
    }
    if (!cut) {
        dropTrailingBlanks(out);
        return out;
    }
    // A cut in the middle of a word goes back to the word's start where that
    // keeps at least half of the quote; an endless word is cut where it is.
    if (!wordCut && word > 0 && lastBlank > out.size() / 2)
        out.truncate(lastBlank);
    dropTrailingBlanks(out);
    while (out.endsWith(u'\n') || out.endsWith(QChar(0x200B))) {
        out.chop(1);
        dropTrailingBlanks(out);
    }
    // A sentence's end says itself where the quote stops ("versuchen.…" reads as four dots).
    if (out.endsWith(u'.') || out.endsWith(u'!') || out.endsWith(u'?'))
        return out;
    return out + QChar(0x2026);
}

} // namespace

namespace Quote {

QString inLine(const QString &text, int characters) { return quote(text, true, 1, characters); }

QString block(const QString &text, int lines, int characters) { return quote(text, false, lines, characters); }

QString wrappable(const QString &text)
{
    // The characters of each run without a blank; a run longer than wordLimit
    // gets a place to wrap after each of them, so it breaks at the label's
    // edge whatever its width: after every wordLimit characters it left a
    // wide column's line part empty and a narrow one's cut.
    QString out;
    out.reserve(text.size() * 2);
    QList<QStringView> run;
    const auto flush = [&out, &run] {
        const bool endless = run.size() > wordLimit;
        for (qsizetype i = 0; i < run.size(); ++i) {
            out += run.at(i);
            if (endless && i + 1 < run.size())
                out += QChar(0x200B);
        }
        run.clear();
    };
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        const QStringView character = QStringView(text).sliced(from, next - from);
        from = next;
        const QChar first = character.front();
        if (isBlank(first) || isBreak(first) || first == QChar(0x200B)) {
            flush();
            out += character;
        } else {
            run.append(character);
        }
    }
    flush();
    return out;
}

} // namespace Quote
