#include "ui/pages/audio/SpeechOccasion.h"

#include "core/service/JobActions.h"

#include "ui/pages/audio/NewSpeechView.h"
#include "ui/pages/audio/SpeechOrderView.h"
#include "ui/pages/audio/VoicePreview.h"

SpeechOccasion::SpeechOccasion(JobActions *store, EngineControl *control, VoicePreview *preview, Workspace &workspace, WindowState &windowState,
                               ModelChoiceLists &choices, std::shared_ptr<AudioTextService> text, QWidget *parent)
    : AudioOccasion(store, workspace, windowState, control, choices, std::move(text), Page::speech, parent), m_preview(preview)
{
}

QWidget *SpeechOccasion::makeForm() { return new NewSpeechView(m_store, m_control, m_preview, m_workspace, m_windowState, m_choices, m_text, this); }

AudioOrderView *SpeechOccasion::makeOrderView(const Order &order)
{
    return new SpeechOrderView(m_store, m_control, m_preview, m_workspace, m_windowState, m_choices, m_text, order, this);
}
