/*
 * Cuts texts at grapheme-cluster boundaries using QTextBoundaryFinder.
 */
#include "core/platform/Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {

QStringList split(const QString &text)
{
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        // The check skips an empty piece when a boundary does not move past the start.
        if (next > start)
            parts.append(text.mid(start, next - start));
        start = next;
    }
    return parts;
}

QString left(const QString &text, qsizetype count)
{
    if (count <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toStart();
    // Each step moves one cluster forward. For "e" followed by a combining accent and then "x", a
    // count of 1 stops at position 2 and keeps the accent with its letter.
    for (qsizetype seen = 0; seen < count; ++seen)
        if (finder.toNextBoundary() == -1)
            return text;
    return text.left(finder.position());
}

}  // namespace Graphemes
