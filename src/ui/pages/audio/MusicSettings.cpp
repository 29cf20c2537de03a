/*
 * Builds the Music page settings: a group with the music role summary and a note on the default
 * music role's model, followed by the audio service section. noteText picks its text from a fixed
 * order of cases.
 */
#include "ui/pages/audio/MusicSettings.h"

#include "core/config/Engine.h"

#include "core/config/EnginePlatform.h"
#include "core/config/ModelCatalog.h"
#include "ui/pages/audio/AudioServiceSection.h"
#include "ui/widgets/OccasionHint.h"
#include "ui/widgets/RoleSummary.h"
#include "ui/widgets/ViewStyle.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

QString MusicSettings::noteText(const Role &role)
{
    // Order of cases: a missing-engine hint wins only when the resolved engine cannot run here.
    // Next comes the one model id with its own licence text, then a catalogue row, then an empty
    // model. Last is the model id with the engine's name.
    const Engine engine = role.resolvedEngine();
    // No word of an engine that cannot exist here, nor of its model: where music comes from instead.
    if (const auto missing = OccasionHint::engineMissing(role); missing && !EngineKinds::runsHere(engine.kind))
        return missing->text;
    if (role.model == u"mlx-community/MiniMax-Music3-4bit")
        return QStringLiteral("MiniMax Music 3, 4 Bit: Lieder mit Gesang in vielen Sprachen oder instrumental, bis 6 Minuten, "
                              "44,1 kHz Stereo. Spitze etwa 26 GB – vorher wird das Bildmodell freigegeben.\n\nLizenz: "
                              "MiniMax-Music3 Community License. Gewerbliche Nutzung frei bis 20 Mio. USD Jahresumsatz; das "
                              "Modell muss dabei sichtbar genannt werden („MiniMax-Music3“).");
    // A catalogue row gives "label: note", a blank line, then "Lizenz: licence.".
    if (const auto row = CatalogModel::find(role.model))
        return row->label + QStringLiteral(": ") + row->note + QStringLiteral("\n\nLizenz: ") + row->license + u'.';
    if (role.model.isEmpty())
        return QStringLiteral("Noch kein Musikmodell gewählt – auf der Seite „Anlässe“ eines wählen.");
    return QStringLiteral("Modell „") + role.model + QStringLiteral("“ von ") + engine.name + u'.';
}

MusicSettings::MusicSettings(JobActions *store, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("musicSettings"));
    auto *layout = new QVBoxLayout(this);
    auto *music = new QGroupBox(QStringLiteral("Musik"), this);
    auto *column = new QVBoxLayout(music);
    column->addWidget(new RoleSummary(Occasion::music, {}, music));
    // The note is written once, for the default music role, when the widget is built. Nothing here
    // updates it later.
    auto *note = ViewStyle::label(noteText(Roles::defaultRole(Occasion::music)), ViewStyle::caption(),
                                  ViewStyle::Tint::secondary, music);
    note->setObjectName(QStringLiteral("musicNote"));
    note->setWordWrap(true);
    column->addWidget(note);
    layout->addWidget(music);
    m_service = new AudioServiceSection(store, this);
    layout->addWidget(m_service);
    layout->addStretch(1);
}
