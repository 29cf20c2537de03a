#pragma once

#include "ui/pages/audio/ChoiceMenu.h"

#include <QStringList>

// The voice: the voices the model offers, and the current one last when it
// offers no such voice (a role's preset, a description).
class VoiceMenu : public ChoiceMenu {
    Q_OBJECT
public:
    VoiceMenu(const QStringList &items, const QString &voice, bool changed, QWidget *parent = nullptr);
    void setVoices(const QStringList &items, const QString &voice);
signals:
    void voiceChosen(const QString &voice);
};
