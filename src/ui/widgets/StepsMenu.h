#pragma once

#include "ui/widgets/RecipeMenu.h"

#include <QList>

// The steps row's menu ("Schritte"): the caller's values, with the current
// one added in order when it is not among them, the current one ticked.
class StepsMenu : public RecipeMenu {
    Q_OBJECT
public:
    StepsMenu(qint64 steps, const QList<qint64> &options, bool changed, QWidget *parent = nullptr);

    qint64 steps() const { return m_steps; }
    void setSteps(qint64 steps);
    QStringList shownItems() const;
    // `options`, or with `steps` added and sorted when it is not among them.
    static QList<qint64> items(const QList<qint64> &options, qint64 steps);

signals:
    void stepsChosen(qint64 steps);

private:
    void rebuild();

    qint64 m_steps;
    QList<qint64> m_options;
};
