#pragma once

#include "ui/widgets/Page.h"

#include <QStringList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class ChangedDot;
class ClampedLabel;
class EngineControl;
class QBoxLayout;
class QLabel;
class QPushButton;
class Spinner;

// The recipe's footer: the status line (with a spinner or the changed mark)
// and the buttons "Neu generieren" (when the page offers it) and the main
// action (Strg+Return); both wait for the occasion's model. While they wait
// inside an order page, the status line gives way to the one line that says
// what keeps the occasion from running and a link to the page that fixes it.
class RecipeFooter : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QStringList changes;
        std::optional<qint64> base;
        std::optional<QString> status;
        bool busy = false;
        QString primaryTitle = QStringLiteral("Erstellen");
        bool primaryEnabled = true;
        std::function<void()> primary;
        std::function<void()> regenerate;  // absent hides the button
        bool regenerateEnabled = true;
        QString regenerateHelp;
    };

    // `control` (may be null): its changes renew what keeps the occasion back.
    RecipeFooter(Inputs inputs, EngineControl *control, QWidget *parent = nullptr);

    const Inputs &inputs() const { return m_inputs; }
    // New values from the page (the buttons stay; absent regenerate keeps its button hidden).
    void setInputs(Inputs inputs);
    bool ready() const { return m_ready; }
    void setReady(bool ready);
    ClampedLabel *statusLabel() const { return m_status; }
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *regenerateButton() const { return m_regenerate; }
    Spinner *spinner() const { return m_spinner; }
    ChangedDot *dot() const { return m_dot; }
    QLabel *hintLabel() const { return m_hint; }
    QPushButton *fixLink() const { return m_fix; }

signals:
    // The fix link inside an order page: the page that fixes what keeps the occasion back.
    void fixRequested(Page page);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    // Asks afresh what keeps the occasion from running (only while not ready).
    void refreshHint();
    // The two buttons side by side where their texts fit, else one above the other.
    void fitButtons();

    Inputs m_inputs;
    QPointer<EngineControl> m_control;  // what it knows of the engines that answer
    bool m_ready = true;
    ClampedLabel *m_status = nullptr;
    Spinner *m_spinner = nullptr;
    ChangedDot *m_dot = nullptr;
    QPushButton *m_primary = nullptr;
    QPushButton *m_regenerate = nullptr;
    QBoxLayout *m_buttons = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_fix = nullptr;
    std::optional<Page> m_fixPage;
};
