#pragma once

#include "ui/setup/SetupStep.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>

class EngineControl;
class QPushButton;

// One row of the step list: a round badge (a check mark for a step behind the
// current one, the step's number otherwise) and the step's title. A button
// named by the title. Its focus ring shows by the rule of every button of the
// window (`ButtonGaps::ringShows`), the rule by which Return presses it.
class StepRow : public QAbstractButton {
    Q_OBJECT
public:
    enum class Phase { done, current, ahead };
    StepRow(SetupStep step, QWidget *parent = nullptr);

    SetupStep step() const { return m_step; }
    Phase phase() const { return m_phase; }
    void setPhase(Phase phase);
    // The badge's text: "" for a done step (its check mark), else the number.
    QString badgeText() const;
    static Phase phaseOf(SetupStep row, SetupStep current);

    QSize sizeHint() const override;

signals:
    // The row took the focus without a key of the user's (the window handed
    // it, as when the page opens): the wizard passes it on.
    void focusHanded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    SetupStep m_step;
    Phase m_phase = Phase::ahead;
    bool m_reached = false;  // the focus came by the user's key (kept while the window is away)
};

// The wizard's left column: the brand (onboarding only), the six steps, and
// below them saving and loading the settings and the factory reset, which
// stay usable while the rows are locked.
class StepList : public QWidget {
    Q_OBJECT
public:
    // `control` stops the engines before a reset or loaded settings start Tessro again.
    StepList(EngineControl *control, bool showsBrand, QWidget *parent = nullptr);

    // The current step and whether the rows take clicks.
    void setState(SetupStep step, bool locked);
    SetupStep step() const { return m_step; }
    bool locked() const { return m_locked; }

    QWidget *brand() const { return m_brand; }
    const QList<StepRow *> &rows() const { return m_rows; }
    StepRow *row(SetupStep step) const;
    QPushButton *saveButton() const { return m_save; }
    QPushButton *loadButton() const { return m_load; }
    QPushButton *resetButton() const { return m_reset; }

    static QString resetHelp();

signals:
    // A row other than "Willkommen" was clicked while unlocked.
    void chosen(SetupStep step);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SetupStep m_step = SetupStep::mac;
    bool m_locked = false;
    QWidget *m_brand = nullptr;
    QList<StepRow *> m_rows;
    QPushButton *m_save;
    QPushButton *m_load;
    QPushButton *m_reset;
};
