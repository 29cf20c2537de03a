#pragma once

#include "ui/widgets/Stage.h"

class QLabel;

// The composer's placeholder stage: the page's symbol (40, tertiary) and a
// hint below it (centred lines, at most 420 wide, growing as needed), on a
// stage at least 380 high.
class EmptyStage : public Stage {
    Q_OBJECT
public:
    EmptyStage(const QString &symbol, const QString &text, QWidget *parent = nullptr);

    QLabel *hint() const { return m_hint; }
    void setText(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Gives the hint the width its lines take (at most 420 and the stage's room)
    // and the full height of its lines at that width, so the last line shows whole.
    void fitHint();

    QLabel *m_hint = nullptr;
};
