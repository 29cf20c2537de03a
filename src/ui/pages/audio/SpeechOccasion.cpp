#include "ui/pages/audio/SpeechOccasion.h"

#include "core/service/JobStore.h"

#include "ui/pages/audio/NewSpeechView.h"
#include "ui/pages/audio/SpeechOrderView.h"
#include "ui/pages/audio/VoicePreview.h"

SpeechOccasion::SpeechOccasion(JobStore *store, EngineControl *control, VoicePreview *preview, QWidget *parent)
    : AudioOccasion(store, control, Page::speech, parent), m_preview(preview)
{
}

QWidget *SpeechOccasion::makeForm() { return new NewSpeechView(m_store, m_control, m_preview, this); }

AudioOrderView *SpeechOccasion::makeOrderView(const Order &order)
{
    return new SpeechOrderView(m_store, m_control, m_preview, order, this);
}
