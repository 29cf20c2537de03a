#pragma once

#include <QWidget>

class AudioServiceSection;
class JobStore;

// The settings of the Music page: the music occasions with a note on the
// music model, and the audio service section.
class MusicSettings : public QWidget {
    Q_OBJECT
public:
    explicit MusicSettings(JobStore *store, QWidget *parent = nullptr);
    AudioServiceSection *serviceSection() const { return m_service; }

private:
    AudioServiceSection *m_service;
};
