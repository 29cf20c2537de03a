/*
 * A checkable repeat button bound to the stored loop setting: a click stores the new state and
 * emits loopChanged, while refresh reads the setting back into the check, tint and help text.
 */
#include "ui/pages/audio/LoopToggle.h"

#include "core/config/AudioDrafts.h"

LoopToggle::LoopToggle(QWidget *parent) : SymbolButton(QStringLiteral("repeat"), QString(), 16, ViewStyle::Tint::secondary, parent)
{
    setObjectName(QStringLiteral("loopToggle"));
    setCheckable(true);
    setAccessibleName(QStringLiteral("Endlos wiederholen"));
    connect(this, &QToolButton::toggled, this, [this](bool on) {
        // setChecked in refresh fires toggled again; this check stops that echo from storing the
        // value twice or emitting loopChanged again.
        if (on == AudioDrafts::loopEnabled())
            return;
        AudioDrafts::setLoop(on);
        refresh();
        emit loopChanged(on);
    });
    refresh();
}

void LoopToggle::refresh()
{
    const bool on = AudioDrafts::loopEnabled();
    setChecked(on);
    setTint(on ? ViewStyle::Tint::brand : ViewStyle::Tint::secondary);
    setHelp(on ? QStringLiteral("Wiederholt endlos – zum Ausschalten klicken") : QStringLiteral("Endlos wiederholen"));
}
