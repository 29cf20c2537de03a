/*
 * Writes and reads XML property lists as QVariant trees. encode walks the value with write, which
 * picks an element by the variant's type and recurses into lists and maps. decode checks the size
 * and hands the bytes to Reader, which pulls tokens from a QXmlStreamReader and rebuilds the
 * value. Both sides count nesting from 1 at the root and refuse anything past maxDepth, and both
 * report problems only by throwing Error with a German text.
 */
#include "core/setup/PropertyList.h"

#include "core/platform/StrictBase64.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace PropertyList {

namespace {

QString dateText(const QDateTime &date)
{
    // Only whole seconds are written, in UTC with "Z", so milliseconds are dropped and a date read
    // back can differ from the written one by under a second.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

void write(QXmlStreamWriter &out, const QVariant &value, int depth)
{
    // depth is 1 for the root and grows by one per array or dict level, so a root plus 511 nested
    // containers is the deepest accepted.
    if (depth > maxDepth)
        throw Error(QStringLiteral("Die Werte sind zu tief verschachtelt."));
    switch (value.metaType().id()) {
    case QMetaType::QString: out.writeTextElement(QStringLiteral("string"), value.toString()); return;
    case QMetaType::Bool: out.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false")); return;
    // Signed and unsigned types take separate branches, so a quint64 above the qint64 maximum is
    // written in full and not as a negative number.
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        out.writeTextElement(QStringLiteral("integer"), QString::number(value.toLongLong()));
        return;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        out.writeTextElement(QStringLiteral("integer"), QString::number(value.toULongLong()));
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        QString text;
        // NaN and the infinities have no decimal form, and these spellings are ones Reader::value
        // reads back. Finite values use the shortest round-trip text, so 0.1 is written as "0.1".
        if (std::isnan(d))
            text = QStringLiteral("nan");
        else if (std::isinf(d))
            text = d > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
        else
            text = QString::number(d, 'g', QLocale::FloatingPointShortest);
        out.writeTextElement(QStringLiteral("real"), text);
        return;
    }
    case QMetaType::QDateTime: out.writeTextElement(QStringLiteral("date"), dateText(value.toDateTime())); return;
    case QMetaType::QByteArray:
        out.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
        return;
    case QMetaType::QVariantList:
    // A QStringList becomes an array of string elements through toList.
    case QMetaType::QStringList: {
        out.writeStartElement(QStringLiteral("array"));
        for (const QVariant &item : value.toList())
            write(out, item, depth + 1);
        out.writeEndElement();
        return;
    }
    case QMetaType::QVariantMap: {
        out.writeStartElement(QStringLiteral("dict"));
        const QVariantMap map = value.toMap();
        // QVariantMap iterates in key order, so the dict's keys come out sorted.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out.writeTextElement(QStringLiteral("key"), it.key());
            write(out, it.value(), depth + 1);
        }
        out.writeEndElement();
        return;
    }
    default:
        // Any other type, such as QUrl, aborts the whole encode and returns no partial output.
        throw Error(QStringLiteral("Ein Wert vom Typ ") + QString::fromLatin1(value.metaType().name())
                    + QStringLiteral(" passt in keine Eigenschaftsliste."));
    }
}

class Reader {
public:
    explicit Reader(const QByteArray &bytes) : m_in(bytes) {}

    QVariant document()
    {
        // Tokens before the first element, such as the declaration, a doctype or comments, are
        // skipped. The first element must be plist and must hold exactly one value.
        while (!m_in.atEnd()) {
            const auto token = m_in.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (m_in.name() != QLatin1String("plist"))
                    fail(QStringLiteral("Das Wurzelelement ist nicht „plist“."));
                QVariant root;
                bool haveRoot = false;
                while (nextElement()) {
                    if (haveRoot)
                        fail(QStringLiteral("„plist“ enthält mehr als einen Wert."));
                    root = value(1);
                    haveRoot = true;
                }
                if (!haveRoot)
                    fail(QStringLiteral("„plist“ enthält keinen Wert."));
                // After plist closes, the rest of the input is read to its end, so a later element
                // or a syntax error is still caught.
                while (!m_in.atEnd()) {
                    if (m_in.readNext() == QXmlStreamReader::StartElement)
                        fail(QStringLiteral("Nach „plist“ folgt noch ein Element."));
                }
                checkError();
                return root;
            }
        }
        // Reached when the input holds no element at all. An XML error is reported in preference
        // to the "no plist" message.
        checkError();
        fail(QStringLiteral("Das Dokument enthält kein „plist“."));
    }

private:
    [[noreturn]] void fail(const QString &text) { throw Error(text); }

    void checkError()
    {
        if (m_in.hasError())
            fail(QStringLiteral("Kein gültiges XML (Zeile ") + QString::number(m_in.lineNumber()) + QStringLiteral("): ")
                 + m_in.errorString());
    }

    // Moves to the next child element of the current one; false at its end.
    bool nextElement()
    {
        while (!m_in.atEnd()) {
            const auto token = m_in.readNext();
            if (token == QXmlStreamReader::StartElement)
                return true;
            if (token == QXmlStreamReader::EndElement)
                return false;
            // Whitespace text between values is allowed, comments and processing instructions are
            // passed over, and any other text fails.
            if (token == QXmlStreamReader::Characters && !m_in.isWhitespace())
                fail(QStringLiteral("Text steht außerhalb eines Werts."));
        }
        // atEnd is also true once the reader has hit an error, so a malformed document is reported
        // as such before the generic message about ending inside a value.
        checkError();
        fail(QStringLiteral("Das Dokument endet mitten in einem Wert."));
    }

    QString text()
    {
        // readElementText consumes everything through the element's end tag, leaving the reader
        // where the parent's nextElement expects it. A child element inside a scalar sets an error
        // that checkError turns into Error.
        const QString t = m_in.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        checkError();
        return t;
    }

    QVariant value(int depth)
    {
        // Each call starts on a value's start tag and returns with the reader on that value's end
        // tag. Arrays and dicts reach that tag when nextElement returns false.
        if (depth > maxDepth)
            fail(QStringLiteral("Die Werte sind tiefer als ") + QString::number(maxDepth)
                 + QStringLiteral(" Stufen verschachtelt."));
        const QString name = m_in.name().toString();
        if (name == QLatin1String("string"))
            return text();
        if (name == QLatin1String("integer")) {
            const QString t = text().trimmed();
            bool ok = false;
            // Signed parsing is tried first and unsigned only when it fails, so "-5" becomes
            // qint64 and "18446744073709551615" becomes quint64. "1.0" and numbers outside both
            // ranges fail.
            const qint64 n = t.toLongLong(&ok);
            if (ok)
                return n;
            const quint64 u = t.toULongLong(&ok);
            if (ok)
                return u;
            fail(QStringLiteral("„") + t + QStringLiteral("“ ist keine ganze Zahl."));
        }
        if (name == QLatin1String("real")) {
            const QString t = text().trimmed();
            const QString lower = t.toLower();
            // Compared in lowercase, so "NaN" and "-Infinity" are accepted as well as what write
            // produces.
            if (lower == QLatin1String("nan"))
                return std::numeric_limits<double>::quiet_NaN();
            if (lower == QLatin1String("+infinity") || lower == QLatin1String("infinity") || lower == QLatin1String("inf"))
                return std::numeric_limits<double>::infinity();
            if (lower == QLatin1String("-infinity") || lower == QLatin1String("-inf"))
                return -std::numeric_limits<double>::infinity();
            bool ok = false;
            const double d = t.toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("„") + t + QStringLiteral("“ ist keine Zahl."));
            return d;
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            const bool b = name == QLatin1String("true");
            // true and false must be empty elements, so "<true>yes</true>" fails.
            if (!text().isEmpty())
                fail(QStringLiteral("„") + name + QStringLiteral("“ enthält Text."));
            return b;
        }
        if (name == QLatin1String("date")) {
            const QString t = text().trimmed();
            QDateTime date = QDateTime::fromString(t, Qt::ISODate);
            // Only UTC with a trailing "Z" is taken, so a time with an offset such as "+02:00"
            // fails even when Qt could read it.
            if (!t.endsWith(u'Z') || !date.isValid())
                fail(QStringLiteral("„") + t + QStringLiteral("“ ist kein Datum."));
            return date.toUTC();
        }
        if (name == QLatin1String("data")) {
            QString t = text();
            // All whitespace is removed first, so Base64 split over indented lines decodes as one
            // block.
            t.remove(QRegularExpression(QStringLiteral("\\s")));
            const std::optional<QByteArray> bytes = decodeStrictBase64(t.toLatin1());
            if (!bytes || t.contains(QChar(0xFFFD)))
                fail(QStringLiteral("„data“ ist kein gültiges Base64."));
            return *bytes;
        }
        if (name == QLatin1String("array")) {
            QVariantList list;
            // Each child is read one level deeper. An empty array element gives an empty list.
            while (nextElement())
                list.append(value(depth + 1));
            return list;
        }
        if (name == QLatin1String("dict")) {
            QVariantMap map;
            while (nextElement()) {
                // Each entry must be a key element followed by its value element. A repeated key
                // replaces the earlier value, because insert overwrites.
                if (m_in.name() != QLatin1String("key"))
                    fail(QStringLiteral("In „dict“ fehlt ein „key“."));
                const QString key = text();
                if (!nextElement())
                    fail(QStringLiteral("Zum Schlüssel „") + key + QStringLiteral("“ fehlt der Wert."));
                map.insert(key, value(depth + 1));
            }
            return map;
        }
        // Any other element name fails, including a nested plist or a key outside a dict.
        fail(QStringLiteral("Unbekanntes Element „") + name + QStringLiteral("“."));
    }

    QXmlStreamReader m_in;
};

} // namespace

QByteArray encode(const QVariant &root)
{
    QByteArray bytes;
    QXmlStreamWriter out(&bytes);
    out.setAutoFormatting(true);
    out.setAutoFormattingIndent(-1);  // one tab
    // Writes the XML declaration before the plist element.
    out.writeStartDocument(QStringLiteral("1.0"));
    out.writeStartElement(QStringLiteral("plist"));
    out.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    // The root starts at depth 1, like value(1) in Reader::document, so encode and decode allow
    // the same nesting.
    write(out, root, 1);
    out.writeEndElement();
    out.writeEndDocument();
    return bytes;
}

QVariant decode(const QByteArray &bytes)
{
    // The size is checked before any parsing, so an oversized input is refused without being read.
    if (bytes.size() > maxBytes)
        throw Error(QStringLiteral("Die Datei ist größer als 512 MiB."));
    return Reader(bytes).document();
}

} // namespace PropertyList
