#include "ui/pages/audio/MusicOccasion.h"

#include "core/service/JobActions.h"

#include "ui/pages/audio/MusicOrderView.h"
#include "ui/pages/audio/NewMusicView.h"

MusicOccasion::MusicOccasion(JobActions *store, Workspace &workspace, WindowState &windowState, QWidget *parent)
    : AudioOccasion(store, workspace, windowState, Page::music, parent)
{
}

QWidget *MusicOccasion::makeForm() { return new NewMusicView(m_store, m_workspace, m_windowState, this); }

AudioOrderView *MusicOccasion::makeOrderView(const Order &order)
{
    return new MusicOrderView(m_store, m_workspace, m_windowState, order, this);
}
