#pragma once

#include "ui/pages/audio/AudioOccasion.h"

#include <QPointer>

class VoicePreview;

// The Speech page; `preview` plays the voices' samples in its settings.
class SpeechOccasion : public AudioOccasion {
    Q_OBJECT
public:
    SpeechOccasion(JobActions *store, EngineControl *control, VoicePreview *preview, Workspace &workspace, WindowState &windowState,
                   ModelChoiceLists &choices, std::shared_ptr<AudioTextService> text, QWidget *parent = nullptr);

protected:
    QWidget *makeForm() override;
    AudioOrderView *makeOrderView(const Order &order) override;

private:
    QPointer<VoicePreview> m_preview;
};
