#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class EngineControl;
class QLineEdit;
class QPushButton;

// The confirmation of a factory reset (or, in the uninstall mode, of
// uninstalling): what goes, two boxes for the engines and the user's files,
// and a field for a one-digit code that alone enables the destructive button.
class FactoryResetAlert : public QDialog {
    Q_OBJECT
public:
    enum class Answer { none, confirm, cancel, save };

    FactoryResetAlert(bool uninstall, QString code, QWidget *parent = nullptr);

    // Shows the alert until it is answered: saving first shows it again with
    // a new code; confirming with the code performs the reset.
    // `control` stops the engines first; `end` ends the application afterwards
    // (none: QCoreApplication::quit).
    static void confirm(EngineControl *control, bool uninstall, QWidget *parent, const std::function<void()> &end = {});

    static QString message(bool uninstall);
    static QString informativeText(bool uninstall);
    // The engines box: what it moves, and what comes after; with no file in
    // the engine folders, that none are installed.
    static QString enginesText(bool uninstall, qint64 bytes, bool present = true);
    // The user files box: their size, or that there are none yet.
    static QString userFilesText(qint64 bytes, bool present = true);
    static QString confirmTitle(bool uninstall);

    Answer answer() const { return m_answer; }
    QString code() const { return m_code; }
    QCheckBox *settingsBox() const { return m_settings; }
    QCheckBox *enginesBox() const { return m_engines; }
    QCheckBox *userFilesBox() const { return m_userFiles; }
    QLineEdit *codeField() const { return m_field; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }

private:
    void finishWith(Answer answer);

    bool m_uninstall;
    QString m_code;
    Answer m_answer = Answer::none;
    QCheckBox *m_settings = nullptr;
    QCheckBox *m_engines = nullptr;
    QCheckBox *m_userFiles = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
};
