#pragma once

#include "ui/pages/audio/AudioOccasion.h"

// The Speech page; the pieces' sample player plays the voices' samples in its settings.
class SpeechOccasion : public AudioOccasion {
    Q_OBJECT
public:
    SpeechOccasion(const WindowPieces &pieces, QWidget *parent = nullptr);

protected:
    QWidget *makeForm() override;
    AudioOrderView *makeOrderView(const Order &order) override;
};
