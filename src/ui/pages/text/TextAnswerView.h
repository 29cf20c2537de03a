#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class Spinner;

// A text version's answer on its card: while it runs, the spinner with the
// status and "Abbrechen"; a failure in red; the reasoning behind
// "Gedankengang"; the answer, selectable. The card is as high as its text at
// its width, a one-line answer short, a long one long: the page's own
// scroll area scrolls it, the card never has a scroll bar of its own.
class TextAnswerView : public QWidget {
    Q_OBJECT
public:
    struct Shown {
        QString answer;
        QString reasoning;
        std::optional<QString> error;
        bool live = false;
        QString status;
    };

    explicit TextAnswerView(QWidget *parent = nullptr);

    void showAnswer(const Shown &shown);
    QLabel *answerLabel() const { return m_answer; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *statusLabel() const { return m_status; }
    QToolButton *reasoningToggle() const { return m_reasoningToggle; }
    QLabel *reasoningLabel() const { return m_reasoning; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The card the texts are on.
    QWidget *card() const { return m_card; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Takes the height the texts need at the current width.
    void fitHeight();

    QWidget *m_card = nullptr;

    QWidget *m_progressRow = nullptr;
    Spinner *m_spinner = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_error = nullptr;
    QToolButton *m_reasoningToggle = nullptr;
    QLabel *m_reasoning = nullptr;
    QLabel *m_answer = nullptr;
};
