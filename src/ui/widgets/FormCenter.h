#pragma once

#include <QWidget>

class EmptyStage;
class ProblemLine;
class QPushButton;

// The centre of a new-order form: the empty stage with its hint, the form's
// last failure notice, and "Verwerfen" (shown while the page has orders).
class FormCenter : public QWidget {
    Q_OBJECT
public:
    FormCenter(const QString &symbol, const QString &text, QWidget *parent = nullptr);

    EmptyStage *stage() const { return m_stage; }
    ProblemLine *problem() const { return m_problem; }
    QPushButton *discard() const { return m_discard; }

private:
    EmptyStage *m_stage;
    ProblemLine *m_problem;
    QPushButton *m_discard;
};
