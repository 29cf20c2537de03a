#include "ui/pages/audio/MusicOccasion.h"

#include "core/service/JobActions.h"

#include "ui/pages/audio/MusicOrderView.h"
#include "ui/pages/audio/NewMusicView.h"

MusicOccasion::MusicOccasion(JobActions *store, EngineControl *control, Workspace &workspace, WindowState &windowState, ModelChoiceLists &choices,
                             std::shared_ptr<AudioTextService> text, QWidget *parent)
    : AudioOccasion(store, workspace, windowState, control, choices, std::move(text), Page::music, parent)
{
}

QWidget *MusicOccasion::makeForm() { return new NewMusicView(m_store, m_control, m_workspace, m_windowState, m_choices, m_text, this); }

AudioOrderView *MusicOccasion::makeOrderView(const Order &order)
{
    return new MusicOrderView(m_store, m_control, m_workspace, m_windowState, m_choices, m_text, order, this);
}
