#pragma once

#include "core/service/Job.h"

#include <QWidget>

class JobSource;
class QLabel;
class QProgressBar;

// How far the shown version has come: waiting (and behind how many), being
// made (step and progress bar) or failed (the whole message, red). A
// finished version shows nothing and takes no space.
class VersionStateView : public QWidget {
    Q_OBJECT
public:
    VersionStateView(const Job &job, const JobSource &store, QWidget *parent = nullptr);

    QLabel *textLabel() const { return m_text; }
    QProgressBar *progress() const { return m_progress; }

private:
    QLabel *m_text = nullptr;
    QProgressBar *m_progress = nullptr;
};
