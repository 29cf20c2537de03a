#pragma once

#include <QWidget>
#include <functional>

class EngineControl;
class QPushButton;

// The wizard's welcome: logo, greeting, what Tessro does, the four kinds of
// work, and three ways on (load a backup, set up alone, the guided setup;
// Return starts the guided setup).
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    // `control` stops the engines before loaded settings start Tessro again.
    WelcomeView(EngineControl *control, std::function<void()> start, std::function<void()> skip, QWidget *parent = nullptr);

    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *startButton() const { return m_start; }

    // What Tessro does, as this system gets it.
    static QString introduction();
    // `localMedia`: images and speech run on this computer too.
    static QString introduction(bool localMedia);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPushButton *m_restore;
    QPushButton *m_skip;
    QPushButton *m_start;
};
