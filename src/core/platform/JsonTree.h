#pragma once

#include <QByteArrayView>

#include <limits>

// What a JSON text costs once parsed.
namespace JsonTree {

// The heap a parse of `body` into a json tree would take, estimated from
// its bytes without parsing: every value's slot in its array or object (with
// the spare room a growing vector keeps), every string longer than the
// in-place buffer, every array and object; never below what the parse
// really keeps. For the body budget: a body of many small strings makes a
// tree many times its own size. The count stops once it reaches `enough`.
qint64 treeBytes(QByteArrayView body, qint64 enough = std::numeric_limits<qint64>::max());

// The most a byte of a body adds to its estimate (an opening bracket: an
// empty container and its slot), so a body of n bytes never costs more than
// n times this.
inline constexpr qint64 mostPerByte = 64;

}  // namespace JsonTree
