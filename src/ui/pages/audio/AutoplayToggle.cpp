/*
 * A checkbox that starts from the stored autoplay setting and writes every toggle back through
 * AudioDrafts::setAutoplay.
 */
#include "ui/pages/audio/AutoplayToggle.h"

#include "core/config/AudioDrafts.h"

AutoplayToggle::AutoplayToggle(QWidget *parent)
    : RecipeCheck(QStringLiteral("Danach abspielen"), AudioDrafts::autoplayEnabled(),
                  QStringLiteral("Die neue Version abspielen, sobald sie fertig ist"), parent)
{
    setObjectName(QStringLiteral("autoplayToggle"));
    setAccessibleName(text());
    connect(this, &QCheckBox::toggled, this, [](bool on) { AudioDrafts::setAutoplay(on); });
}
