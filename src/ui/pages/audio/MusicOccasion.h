/*
 * Declares the Music page as an AudioOccasion that supplies its own form and order view.
 */
#pragma once

#include "ui/pages/audio/AudioOccasion.h"

// The Music page.
class MusicOccasion : public AudioOccasion {
    Q_OBJECT
public:
    MusicOccasion(const WindowPieces &pieces, QWidget *parent = nullptr);

protected:
    QWidget *makeForm() override;
    AudioOrderView *makeOrderView(const Order &order) override;
};
