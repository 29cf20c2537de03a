#pragma once

#include "ui/pages/audio/ChoiceMenu.h"

// The language of a text to be spoken: "Automatisch erkennen" or one of the 27 speech languages.
class LanguageMenu : public ChoiceMenu {
    Q_OBJECT
public:
    LanguageMenu(const QString &language, bool changed, QWidget *parent = nullptr);
    void setLanguage(const QString &language);
signals:
    void languageChosen(const QString &language);
};
