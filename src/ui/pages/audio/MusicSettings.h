#pragma once

#include <QWidget>

#include "core/config/Role.h"

class AudioServiceSection;
class JobActions;

// The settings of the Music page: the music occasions with a note on the
// music model, and the audio service section.
class MusicSettings : public QWidget {
    Q_OBJECT
public:
    explicit MusicSettings(JobActions *store, QWidget *parent = nullptr);
    AudioServiceSection *serviceSection() const { return m_service; }

    // The note on the model the music role uses: its catalogue facts (the long
    // licence note for MiniMax Music 3, 4 Bit), its name and engine when the
    // catalogue has no row for it, and where music comes from when its engine
    // cannot run on this system.
    static QString noteText(const Role &role);

private:
    AudioServiceSection *m_service;
};
