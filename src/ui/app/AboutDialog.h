#pragma once

#include <QDialog>

// "Über Tessro": the logo, the name, the version and what the program is, with
// one button to close it. One dialog per window; opening it again raises it.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);

    // Shows the window's dialog (made on first use, deleted when closed).
    static AboutDialog *open(QWidget *window);

    // "Version 1.2.3".
    static QString versionText();
    // What the program is, as honest as the welcome: where image and speech
    // engines cannot run here, they come from elsewhere.
    static QString whatItIs();
};
