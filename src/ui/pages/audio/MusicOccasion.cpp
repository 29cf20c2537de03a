#include "ui/pages/audio/MusicOccasion.h"

#include "core/service/JobStore.h"

#include "ui/pages/audio/MusicOrderView.h"
#include "ui/pages/audio/NewMusicView.h"

MusicOccasion::MusicOccasion(JobStore *store, EngineControl *control, QWidget *parent)
    : AudioOccasion(store, control, Page::music, parent)
{
}

QWidget *MusicOccasion::makeForm() { return new NewMusicView(m_store, m_control, this); }

AudioOrderView *MusicOccasion::makeOrderView(const Order &order) { return new MusicOrderView(m_store, m_control, order, this); }
