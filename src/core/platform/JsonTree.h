#pragma once

#include <QByteArrayView>

// What a JSON text costs once parsed.
namespace JsonTree {

// The heap a parse of `body` into a json tree would take, estimated from
// its bytes without parsing: every value's slot in its array or object (with
// the spare room a growing vector keeps), every string longer than the
// in-place buffer, every array and object; never below what the parse
// really keeps. For the body budget: a body of many small strings makes a
// tree many times its own size.
qint64 treeBytes(QByteArrayView body);

}  // namespace JsonTree
