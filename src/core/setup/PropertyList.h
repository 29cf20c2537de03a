#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// The XML property-list format (version 1.0) over QVariant: QString <string>,
// qint64 (and the other integer types) <integer>, double <real>, bool
// <true/>/<false/>, QDateTime <date> (UTC, "…Z"), QByteArray <data> (Base64),
// QVariantList <array>, QVariantMap <dict> (keys in sorted order).
namespace PropertyList {

// Documents larger than this and nesting deeper than this are refused.
constexpr qint64 maxBytes = 512LL * 1024 * 1024;
constexpr int maxDepth = 512;

// The document for `root`. Throws PropertyList::Error for a value of a type
// the format has no element for.
QByteArray encode(const QVariant &root);

// The root value of a document. Throws PropertyList::Error when the bytes are
// no XML property list: not well-formed, an unknown element, a value that does
// not read as its element says, nesting deeper than maxDepth, more than maxBytes.
QVariant decode(const QByteArray &bytes);

class Error : public std::exception {
public:
    explicit Error(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

} // namespace PropertyList
