#pragma once

#include "ui/pages/audio/AudioOccasion.h"

// The Speech page.
class SpeechOccasion : public AudioOccasion {
    Q_OBJECT
public:
    explicit SpeechOccasion(JobStore *store, QWidget *parent = nullptr);

protected:
    QWidget *makeForm() override;
    AudioOrderView *makeOrderView(const Order &order) override;
};
