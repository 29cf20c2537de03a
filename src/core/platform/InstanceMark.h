#pragma once

// The mark of this running Tessro on every request it sends out: a random id
// made once per process, sent in the header `X-Tessro-Via` after the ids of
// the Tessros the request has already passed. A request that arrives with this
// process's own id has come back to it, through whatever engine carried it.

#include <QByteArray>
#include <QString>

namespace InstanceMark {

inline constexpr char header[] = "X-Tessro-Via";
inline constexpr char lowerHeader[] = "x-tessro-via";
// Ids passed on at most: a longer chain keeps its newest ones.
inline constexpr int maxPassed = 16;

// This process's id: 16 lower-case hexadecimal digits.
QByteArray id();
// The header value to send on for a request that arrived with `incoming`
// (empty when it came from a client): the well-formed ids it carried, then
// this process's own.
QByteArray onward(const QString &incoming);
// Whether a received header value names this process.
bool cameBack(const QString &incoming);

}  // namespace InstanceMark
