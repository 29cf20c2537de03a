#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>
#include <optional>

// The header lines of a received request, kept as the bytes that came in:
// names lower-cased, values trimmed of blanks, a value's text made only when
// a reader asks for it. A name is looked up by its lower-case text; of
// several lines with one name the later wins.
class HttpHeaders {
public:
    HttpHeaders() = default;
    // Headers built in code (requests made inside the process, tests): lower-case names and their values.
    HttpHeaders(std::initializer_list<std::pair<QString, QString>> lines);

    // Adds the line "name: value" of a received head. The name is trimmed and
    // lower-cased; the value's blanks (and, around non-ASCII ends, other
    // Unicode horizontal space) are left out when its text is read.
    void addLine(QByteArrayView name, QByteArrayView value);
    // Adds a name with a value taken as it stands (read as UTF-8, nothing trimmed).
    void addRaw(QByteArrayView lowerName, QByteArrayView value);
    // Sets a value built in code, overruling earlier lines of the name.
    void insert(const QString &lowerName, const QString &value);
    void clear();
    // Room for the lines of a head of that many bytes, taken at once.
    void reserve(qsizetype headBytes) { m_bytes.reserve(headBytes); }

    bool contains(QAnyStringView lowerName) const { return find(lowerName) >= 0; }
    // The text of the name's value, or an empty string.
    QString value(QAnyStringView lowerName) const;
    // The text of the name's value, or nullopt when no line names it.
    std::optional<QString> text(QAnyStringView lowerName) const;
    // As text(), but a value whose bytes are not valid UTF-8 is read as
    // Latin-1, the encoding older HTTP clients send such values in.
    std::optional<QString> textOrLatin1(QAnyStringView lowerName) const;
    // How many different names there are.
    qsizetype size() const;
    bool isEmpty() const { return m_lines.isEmpty(); }

    // Text of value bytes as UTF-8, trimmed of horizontal space: blanks and
    // tabs from the bytes; other Unicode spaces (never ASCII) only where a
    // non-ASCII byte stands at an end, through the text.
    static QString trimmedText(QByteArrayView bytes);

private:
    struct Line {
        qint32 nameAt, nameSize, valueAt, valueSize;
        bool asciiName;  // the name is plain ASCII (and so as long in any encoding)
        bool trim;       // the value is read through trimmedText
    };
    // The index of the last line with that name, or -1.
    qsizetype find(QAnyStringView lowerName) const;
    QByteArrayView name(const Line &line) const { return QByteArrayView(m_bytes).sliced(line.nameAt, line.nameSize); }
    QString valueText(const Line &line) const;
    // Appends bytes to the store; where they begin.
    qint32 append(QByteArrayView bytes);
    // Appends a line of a name and a value as they stand (its value not trimmed when read).
    Line &appendLine(QByteArrayView name, QByteArrayView value, bool asciiName);

    QByteArray m_bytes;  // names and values of all lines
    QVarLengthArray<Line, 12> m_lines;
};
