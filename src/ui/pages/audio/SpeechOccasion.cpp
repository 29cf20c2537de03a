/*
 * The Speech page: it gives AudioOccasion a new-speech form and, for each order, a speech order
 * view, both parented to the page.
 */
#include "ui/pages/audio/SpeechOccasion.h"

#include "core/service/JobActions.h"

#include "ui/pages/audio/NewSpeechView.h"
#include "ui/pages/audio/SpeechOrderView.h"
#include "ui/pages/audio/VoicePreview.h"

SpeechOccasion::SpeechOccasion(const WindowPieces &pieces, QWidget *parent) : AudioOccasion(pieces, Page::speech, parent)
{
}

QWidget *SpeechOccasion::makeForm() { return new NewSpeechView(pieces(), this); }

AudioOrderView *SpeechOccasion::makeOrderView(const Order &order)
{
    return new SpeechOrderView(pieces(), order, this);
}
