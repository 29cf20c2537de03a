/*
 * Finds cut points in the text of a top-level JSON array so that decodeInParallel can give each
 * run of records its own thread. It follows only string state and bracket depth, and leaves each
 * record's own syntax to the later parse. It returns an empty list whenever the text is not one
 * array that reaches the end of the bytes.
 */
#include "core/platform/JsonList.h"

QList<std::pair<qsizetype, qsizetype>> JsonList::cutRecords(const QByteArray &bytes, int pieces)
{
    const char *text = bytes.constData();
    const qsizetype size = bytes.size();
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    qsizetype at = 0;
    while (at < size && blank(text[at]))
        ++at;
    if (at == size || text[at] != '[' || pieces < 2)
        return {};
    // Example: 1000 bytes and 4 pieces give a step of 250, so a run ends at the first top-level
    // comma at least 250 bytes past its start; the floor of 1 lets short texts still be cut.
    const qsizetype step = std::max<qsizetype>(size / pieces, 1);
    QList<std::pair<qsizetype, qsizetype>> runs;
    qsizetype runStart = at + 1;
    qsizetype nextCut = runStart + step;
    int depth = 0;
    bool inString = false;
    for (qsizetype i = runStart; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            // Skipping the escaped byte keeps an escaped quote inside the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            if (depth > 0) {
                --depth;
                break;
            }
            if (c != ']')
                return {};
            // The array's end: only blanks may follow.
            for (qsizetype rest = i + 1; rest < size; ++rest) {
                if (!blank(text[rest]))
                    return {};
            }
            runs.append({runStart, i});
            // A run without a record ("[1,]") is no array to cut.
            for (const auto &[begin, end] : runs) {
                qsizetype first = begin;
                while (first < end && blank(text[first]))
                    ++first;
                if (first == end)
                    return {};
            }
            return runs;
        case ',':
            if (depth == 0 && i >= nextCut) {
                runs.append({runStart, i});
                runStart = i + 1;
                nextCut = runStart + step;
            }
            break;
        default:
            break;
        }
    }
    return {};
}
