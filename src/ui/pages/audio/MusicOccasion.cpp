/*
 * Supplies the music form and the music order view to AudioOccasion for the Music page, each made
 * with the shared pieces and this page as parent.
 */
#include "ui/pages/audio/MusicOccasion.h"

#include "core/service/JobActions.h"

#include "ui/pages/audio/MusicOrderView.h"
#include "ui/pages/audio/NewMusicView.h"

MusicOccasion::MusicOccasion(const WindowPieces &pieces, QWidget *parent) : AudioOccasion(pieces, Page::music, parent)
{
}

QWidget *MusicOccasion::makeForm() { return new NewMusicView(pieces(), this); }

AudioOrderView *MusicOccasion::makeOrderView(const Order &order)
{
    return new MusicOrderView(pieces(), order, this);
}
