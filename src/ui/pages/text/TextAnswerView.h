#pragma once

#include <QScrollArea>
#include <QString>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class Spinner;

// A text version's answer on its card: while it runs, the spinner with the
// status and "Abbrechen"; a failure in red; the reasoning behind
// "Gedankengang"; the answer, selectable. A short answer keeps its natural
// height (the page scrolls); a long one scrolls within 260 to 520 pixels.
class TextAnswerView : public QScrollArea {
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

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();

    QWidget *m_progressRow = nullptr;
    Spinner *m_spinner = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_error = nullptr;
    QToolButton *m_reasoningToggle = nullptr;
    QLabel *m_reasoning = nullptr;
    QLabel *m_answer = nullptr;
    bool m_shortAnswer = true;
};
