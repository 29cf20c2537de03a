#pragma once

#include <QGroupBox>
#include <QPointer>

class AudioServiceModel;
class JobActions;
class PathField;
class QComboBox;
class QLabel;
class QPushButton;

// "Audiodienst": whether the service runs with "Beenden", after how many idle
// minutes it ends, where speech and music files go, and the buttons
// "Ordner öffnen" and "Protokoll". Where the service cannot run, "Ablage":
// the folder and "Ordner öffnen" alone.
class AudioServiceSection : public QGroupBox {
    Q_OBJECT
public:
    explicit AudioServiceSection(JobActions *store, QWidget *parent = nullptr);

    AudioServiceModel *model() const { return m_model; }
    QLabel *stateLabel() const { return m_state; }
    QPushButton *stopButton() const { return m_stop; }
    QComboBox *idlePicker() const { return m_idle; }
    QPushButton *openFolderButton() const { return m_openFolder; }

    void refresh();

private:
    AudioServiceModel *m_model;
    QLabel *m_state = nullptr;
    QPushButton *m_stop = nullptr;
    QComboBox *m_idle = nullptr;
    PathField *m_folder = nullptr;
    QPushButton *m_openFolder = nullptr;
    QPushButton *m_log = nullptr;
};
