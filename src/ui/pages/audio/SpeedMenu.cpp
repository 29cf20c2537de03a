/*
 * Offers each step of AudioMenus::speedSteps labelled by tempoText and reports a choice as a
 * double; setSpeed selects the given speed and shows its text as the face.
 */
#include "ui/pages/audio/SpeedMenu.h"

#include "core/config/AudioTexts.h"
#include "ui/pages/audio/AudioMenus.h"

SpeedMenu::SpeedMenu(double speed, bool changed, QWidget *parent) : ChoiceMenu(QStringLiteral("Tempo"), changed, parent)
{
    setObjectName(QStringLiteral("speedMenu"));
    connect(this, &ChoiceMenu::chosen, this, [this](const QVariant &value) { emit speedChosen(value.toDouble()); });
    setSpeed(speed);
}

void SpeedMenu::setSpeed(double speed)
{
    QList<Entry> entries;
    for (double step : AudioMenus::speedSteps())
        entries.append({tempoText(step), step});
    setEntries(entries, speed, tempoText(speed));
}
