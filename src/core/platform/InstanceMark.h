#pragma once

// The mark of this running Tessro on every request it sends out: a random id
// made once per process, sent in the header `X-Tessro-Via` after the ids of
// the Tessros the request has already passed. A request that arrives with this
// process's own id has come back to it, through whatever engine carried it.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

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

// The request id every request relayed from here carries, whatever the
// client sent: this process's id, "~", then the request's id (which may bear
// the marks of the Tessros it came through). A request that comes back with
// it is known by it even when the way back drops `X-Tessro-Via`; the client's
// own id never is, as a client cannot know the mark.
QByteArray markedRequestID(const QString &requestID);
// How much of `requestID` its leading marks take: at most maxPassed ids of
// 16 lower-case hexadecimal digits, each followed by "~". What follows is
// the id the first Tessro was given, cut by the metadata's limit alone.
qsizetype marksLength(QStringView requestID);
// The id this process marked, when `incoming` carries its mark among its
// leading marks; none otherwise.
std::optional<QString> ownMarkedID(const QString &incoming);

}  // namespace InstanceMark
