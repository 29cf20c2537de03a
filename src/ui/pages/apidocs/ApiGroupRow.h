#pragma once

#include "core/config/AppClient.h"
#include "core/gateway/ApiGroup.h"

#include <QWidget>

// One line of "Wer gerade": the caller, whether it has its own key, its share
// of compute time, the purpose and the figures of the last ten minutes.
class ApiGroupRow : public QWidget {
    Q_OBJECT
public:
    // `known`: the caller is the application itself or a configured client application.
    ApiGroupRow(const ApiGroup &group, bool known, QWidget *parent = nullptr);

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

private:
    // One figure: the number (primary when highlighted, else secondary) and its label.
    QWidget *stat(const QString &number, bool highlighted, const QString &label, const char *name,
                  const QColor *numberColor = nullptr);

    ApiGroup m_group;
};
