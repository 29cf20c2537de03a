#include "ui/pages/audio/MusicOccasion.h"

#include "core/service/JobActions.h"

#include "ui/pages/audio/MusicOrderView.h"
#include "ui/pages/audio/NewMusicView.h"

MusicOccasion::MusicOccasion(JobActions *store, QWidget *parent) : AudioOccasion(store, Page::music, parent) {}

QWidget *MusicOccasion::makeForm() { return new NewMusicView(m_store, this); }

AudioOrderView *MusicOccasion::makeOrderView(const Order &order) { return new MusicOrderView(m_store, order, this); }
