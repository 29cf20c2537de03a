#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The styles of the Image page: a German name (what a draft and a job hold)
// and the English phrase the prompt writing adds for it; "Frei" is no style.
namespace ImageStyles {

// (name, phrase) in menu order.
const QList<QPair<QString, QString>> &all();
// The phrase of the first style of that name; empty for "Frei" and for a name
// that is not in the list.
QString phrase(const QString &name);

} // namespace ImageStyles
