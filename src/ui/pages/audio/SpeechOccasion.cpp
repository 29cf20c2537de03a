#include "ui/pages/audio/SpeechOccasion.h"

#include "core/service/JobStore.h"

#include "ui/pages/audio/NewSpeechView.h"
#include "ui/pages/audio/SpeechOrderView.h"

SpeechOccasion::SpeechOccasion(JobStore *store, QWidget *parent) : AudioOccasion(store, Page::speech, parent) {}

QWidget *SpeechOccasion::makeForm() { return new NewSpeechView(m_store, this); }

AudioOrderView *SpeechOccasion::makeOrderView(const Order &order) { return new SpeechOrderView(m_store, order, this); }
