#pragma once

#include "core/config/AppClient.h"
#include "core/gateway/ApiGroup.h"

#include <QWidget>

// One line of "Wer gerade": the caller, whether it has its own key, its share
// of compute time, the purpose and the figures of the last ten minutes. The
// lines of one caller stand together under its name (ApiGroup::byClient): the
// first names the caller, the others only their purpose.
class ApiGroupRow : public QWidget {
    Q_OBJECT
public:
    // Where the row stands among its caller's lines.
    struct Place {
        const ApiGroup *first = nullptr;  // the caller's first line, named above; null: this row names the caller
        bool alone = true;                // the caller has this line only
    };
    // `known`: the caller is the application itself or a configured client application.
    ApiGroupRow(const ApiGroup &group, bool known, Place place, QWidget *parent = nullptr);

    const ApiGroup &group() const { return m_group; }
    // Every text the line shows for the group.
    static QStringList texts(const ApiGroup &group, bool known);

    // "≤ 40 %" for a share of 99 or less; empty otherwise.
    static QString priorityText(const std::optional<qint64> &priority);
    // The line of a client application shows the share it has now (none when
    // it has none), not the one its newest call was made with; other callers'
    // lines keep their calls' priority.
    static ApiGroup withCurrentShare(ApiGroup group, const QList<AppClient> &clients);
    static QString priorityHelp(qint64 priority);
    // "1.5 s": the mean compute time, empty without a computed call.
    static QString meanText(const ApiGroup &group);
    // The purpose line, which says that it names a purpose: "Zweck: notiz.summary";
    // a line without one among its caller's other lines "ohne Zweck" (alone: no
    // line); refusals of a wrong key keep their own words.
    static QString purposeText(const ApiGroup &group, bool alone);

private:
    // One figure: the number (primary when highlighted, else secondary) and its label.
    QWidget *stat(const QString &number, bool highlighted, const QString &label, const char *name,
                  const QColor *numberColor = nullptr);

    ApiGroup m_group;
};
