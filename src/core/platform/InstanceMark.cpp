#include "core/platform/InstanceMark.h"

#include <QList>
#include <algorithm>
#include <QRandomGenerator>

namespace InstanceMark {

namespace {

constexpr qsizetype idLength = 16;

bool wellFormed(const QByteArray &token)
{
    if (token.size() != idLength)
        return false;
    for (const char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

QList<QByteArray> passed(const QString &incoming)
{
    QList<QByteArray> ids;
    // A bounded look: a header is at most a few KiB, and only whole ids count.
    for (const QByteArray &part : incoming.left(4096).toLatin1().split(',')) {
        const QByteArray token = part.trimmed().toLower();
        if (wellFormed(token))
            ids.append(token);
    }
    return ids;
}

}  // namespace

QByteArray id()
{
    static const QByteArray own = [] {
        const quint64 value = QRandomGenerator::system()->generate64();
        return QByteArray::number(value, 16).rightJustified(idLength, '0');
    }();
    return own;
}

QByteArray onward(const QString &incoming)
{
    // A request from a client, the common case: the own id alone, shared
    // rather than built, however often a request's headers ask for it.
    if (incoming.isEmpty())
        return id();
    QList<QByteArray> ids = passed(incoming);
    ids.removeAll(id());
    if (ids.size() > maxPassed - 1)
        ids = ids.mid(ids.size() - (maxPassed - 1));
    ids.append(id());
    return ids.join(", ");
}

bool cameBack(const QString &incoming)
{
    return !incoming.isEmpty() && passed(incoming).contains(id());
}

namespace {

// Whether a mark ("<id>~") begins at `at`.
bool markAt(QStringView text, qsizetype at)
{
    if (text.size() - at <= idLength || text.at(at + idLength) != u'~')
        return false;
    const QStringView mark = text.sliced(at, idLength);
    return std::all_of(mark.begin(), mark.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f');
    });
}

}  // namespace

QByteArray markedRequestID(const QString &requestID)
{
    return id() + '~' + requestID.toUtf8();
}

qsizetype marksLength(QStringView requestID)
{
    qsizetype at = 0;
    for (int marks = 0; marks < maxPassed && markAt(requestID, at); ++marks)
        at += idLength + 1;
    return at;
}

std::optional<QString> ownMarkedID(const QString &incoming)
{
    const QLatin1StringView own(id());
    const qsizetype end = marksLength(incoming);
    for (qsizetype at = 0; at < end; at += idLength + 1)
        if (QStringView(incoming).sliced(at, idLength) == own)
            return incoming.sliced(at + idLength + 1);
    return std::nullopt;
}

}  // namespace InstanceMark
