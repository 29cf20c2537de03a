#include "core/platform/InstanceMark.h"

#include <QList>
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

}  // namespace InstanceMark
