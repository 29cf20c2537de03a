#pragma once

#include "ui/pages/audio/AudioOccasion.h"

// The Music page.
class MusicOccasion : public AudioOccasion {
    Q_OBJECT
public:
    MusicOccasion(JobActions *store, EngineControl *control, Workspace &workspace, WindowState &windowState, ModelChoiceLists &choices,
                  std::shared_ptr<AudioTextService> text, QWidget *parent = nullptr);

protected:
    QWidget *makeForm() override;
    AudioOrderView *makeOrderView(const Order &order) override;
};
