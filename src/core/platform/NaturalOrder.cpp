/*
 * Orders names by comparing their folded forms (compatibility-decomposed, marks dropped, case
 * folded), with runs of digits compared by value. Ties between different texts are broken by their
 * raw UTF-16 order, so only identical texts compare as 0.
 */
#include "core/platform/NaturalOrder.h"

#include <algorithm>

namespace {

// The text without case and diacritics: decomposed, marks dropped, case folded.
QString folded(const QString &text)
{
    // NFKD splits "é" into "e" and a combining mark, which the loop then drops, so accents do not
    // count here.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        out.append(c.toCaseFolded());
    }
    return out;
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

int compareFolded(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            // Leading zeros say nothing about the value.
            qsizetype si = i, sj = j;
            // Stripping stops one short of the run's end, so "000" keeps one zero and still has a
            // length of 1.
            while (si < ei - 1 && a[si] == u'0')
                ++si;
            while (sj < ej - 1 && b[sj] == u'0')
                ++sj;
            const qsizetype li = ei - si, lj = ej - sj;
            // Without leading zeros, a longer run is the greater number: "10" (2 digits) beats "2"
            // (1 digit), so "mac 2" sorts before "mac 10".
            if (li != lj)
                return li < lj ? -1 : 1;
            for (qsizetype k = 0; k < li; ++k)
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

namespace NaturalOrder {

int compare(const QString &a, const QString &b)
{
    if (const int primary = compareFolded(folded(a), folded(b)))
        return primary;
    // This is reached when the folded texts are equal, as with "File" and "file", or "007" and
    // "7".
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

void sort(QStringList &list)
{
    std::stable_sort(list.begin(), list.end(), less);
}

} // namespace NaturalOrder
