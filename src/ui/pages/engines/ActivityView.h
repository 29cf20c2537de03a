#pragma once

#include <QWidget>

class EngineControl;
class QLabel;
class QProgressBar;
class SymbolLabel;

// The operation running under one key of the engine controller (its text and
// a progress bar, moving when the share is not known) and the last error
// under that key; nothing at all when there is neither.
class ActivityView : public QWidget {
    Q_OBJECT
public:
    ActivityView(const QString &key, EngineControl *control, QWidget *parent = nullptr);

    QString errorText() const;
    QProgressBar *bar() const { return m_bar; }

private:
    void refresh();
    QString m_key;
    EngineControl *m_control;
    QWidget *m_activity;
    QLabel *m_text;
    QProgressBar *m_bar;
    SymbolLabel *m_error;
};
