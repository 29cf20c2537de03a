#pragma once

#include <QString>
#include <QStringList>

// Cutting texts for people: by user-perceived characters (grapheme clusters),
// so that an emoji with its modifiers or a letter with combining marks is
// never split in two.
namespace Graphemes {

// The text's user-perceived characters, in order.
QStringList split(const QString &text);
// The first `count` of them; the whole text when it has no more.
QString left(const QString &text, qsizetype count);

}  // namespace Graphemes
