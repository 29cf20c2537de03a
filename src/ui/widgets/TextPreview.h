#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

// Cutting texts of any length (a prompt can be megabytes) to what a widget
// can lay out at once: Qt lays a label's whole text out for every size
// question, which for a megabyte takes seconds on the main thread.
namespace TextPreview {

// The longest text a wrapped label, a tooltip or an accessible name shows.
constexpr qsizetype labelLimit = 4000;
constexpr qsizetype tooltipLimit = 1000;
// The start of a long prompt an order page shows before its versions: about a screen.
constexpr qsizetype blockLimit = 1200;
constexpr int blockLines = 24;

// At most `limit` characters of `text`, never ending inside a surrogate pair.
inline QStringView head(QStringView text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype end = qMax<qsizetype>(0, limit);
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.first(end);
}

// The text itself when it is at most `limit` characters long, else its
// start followed by " …".
inline QString clipped(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return head(text, limit).toString() + QStringLiteral(" …");
}

// The start of a text shown as a block of an order page: at most `limit`
// characters and at most `lines` lines, " …" after it when that cut it.
inline QString opening(const QString &text, qsizetype limit, int lines)
{
    QString shown = clipped(text, limit);
    qsizetype at = -1;
    for (int line = 0; line < lines; ++line) {
        at = shown.indexOf(u'\n', at + 1);
        if (at < 0)
            return shown;
    }
    return shown.left(at) + QStringLiteral(" …");
}

// The longest name a screen reader gets for a text (a prompt, a title).
constexpr qsizetype nameLimit = 100;

// A short accessible name for a text of any length: its first words, runs
// of blanks and line breaks made one space, at most `nameLimit` characters;
// a longer text is cut after a whole word and ends in "…". The whole text
// stays where it is shown or in the description.
inline QString name(const QString &text)
{
    const QStringView piece = head(text, nameLimit * 4);
    const QString simple = piece.toString().simplified();
    if (piece.size() == text.size() && simple.size() <= nameLimit)
        return simple;
    QString cut = head(simple, nameLimit - 1).toString();
    if (cut.size() < simple.size()) {
        const qsizetype space = cut.lastIndexOf(u' ');
        if (space > nameLimit / 2)
            cut.truncate(space);
    }
    return cut + QStringLiteral("…");
}

// "Gekürzt: 1.048.576 Zeichen": how long the whole of a cut text is.
inline QString cutLength(qsizetype length)
{
    return QStringLiteral("Gekürzt: %1 Zeichen").arg(QLocale(QLocale::German).toString(length));
}

} // namespace TextPreview
