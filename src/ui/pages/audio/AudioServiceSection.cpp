/*
 * Builds a group box of form rows on top of an AudioServiceModel it creates as its own child. The
 * rows are a state label with a stop button, an idle-minutes picker, a folder field, and a row
 * with the folder and log buttons. Buttons and the picker pass user actions to the model. The
 * model's changed signal runs refresh, which reads state text, running flag and chosen idle
 * minutes back into the widgets. Where the mlxAudio engine cannot run here, the section shows only
 * the folder and its button, under the title "Ablage".
 */
#include "ui/pages/audio/AudioServiceSection.h"

#include "ui/pages/audio/AudioServiceModel.h"
#include "ui/widgets/PathField.h"

#include "core/config/EnginePlatform.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

AudioServiceSection::AudioServiceSection(JobActions *store, QWidget *parent)
    : QGroupBox(QStringLiteral("Audiodienst"), parent), m_model(new AudioServiceModel(store, this))
{
    setObjectName(QStringLiteral("audioServiceSection"));
    auto *form = new QFormLayout(this);

    auto *stateRow = new QWidget(this);
    auto *stateLayout = new QHBoxLayout(stateRow);
    stateLayout->setContentsMargins(0, 0, 0, 0);
    m_state = new QLabel(stateRow);
    m_state->setObjectName(QStringLiteral("audioState"));
    m_stop = new QPushButton(QStringLiteral("Beenden"), stateRow);
    m_stop->setAccessibleName(m_stop->text());
    // Stop goes straight to the model; whether the button shows and is enabled is decided only in
    // refresh.
    connect(m_stop, &QPushButton::clicked, m_model, &AudioServiceModel::stop);
    stateLayout->addWidget(m_state);
    stateLayout->addWidget(m_stop);
    stateLayout->addStretch(1);
    form->addRow(QStringLiteral("Zustand"), stateRow);

    m_idle = new QComboBox(this);
    m_idle->setAccessibleName(QStringLiteral("Beenden nach"));
    // Each choice shows its text and keeps its minute count as item data, which refresh looks up
    // again with findData.
    for (int minutes : AudioServiceModel::idleChoices())
        m_idle->addItem(AudioServiceModel::idleChoiceText(minutes), minutes);
    // activated fires only on a user's choice, not when refresh calls setCurrentIndex, so
    // refreshing never writes a value back to the model.
    connect(m_idle, &QComboBox::activated, this, [this](int index) { m_model->setIdleMinutes(m_idle->itemData(index).toInt()); });
    form->addRow(QStringLiteral("Beenden nach"), m_idle);

    m_folder = new PathField(QStringLiteral("Ablage"), Settings::Folder::audio, true, this);
    m_folder->setAccessibleName(QStringLiteral("Ablage"));
    form->addRow(QStringLiteral("Ablage"), m_folder);

    auto *buttons = new QWidget(this);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    m_openFolder = new QPushButton(QStringLiteral("Ordner öffnen"), buttons);
    m_openFolder->setAccessibleName(m_openFolder->text());
    connect(m_openFolder, &QPushButton::clicked, m_model, &AudioServiceModel::openFolder);
    m_log = new QPushButton(QStringLiteral("Protokoll"), buttons);
    m_log->setAccessibleName(m_log->text());
    m_log->setToolTip(QStringLiteral("Ausgaben des Audiodienstes"));
    connect(m_log, &QPushButton::clicked, m_model, &AudioServiceModel::openLog);
    buttonRow->addWidget(m_openFolder);
    buttonRow->addWidget(m_log);
    buttonRow->addStretch(1);
    form->addRow(buttons);

    // Where the audio service cannot run, the section is the files' place alone.
    if (!EngineKinds::runsHere(EngineKind::mlxAudio)) {
        setTitle(QStringLiteral("Ablage"));
        // Hiding by field widget hides the whole row, its "Zustand" or "Beenden nach" label
        // included.
        form->setRowVisible(stateRow, false);
        form->setRowVisible(m_idle, false);
        m_log->hide();
    }

    // Connected before the first refresh so the widgets start from the model's current state and
    // follow every later change.
    connect(m_model, &AudioServiceModel::changed, this, &AudioServiceSection::refresh);
    refresh();
}

void AudioServiceSection::refresh()
{
    m_state->setText(m_model->stateText());
    m_stop->setVisible(m_model->isRunning());
    m_stop->setEnabled(m_model->canStop());
    // For example, a stored 15 that is in the list selects its entry, while an empty optional
    // selects index -1 and leaves the picker blank.
    const std::optional<int> chosen = m_model->chosenIdleMinutes();
    // A stored value that is no choice stays stored; no entry is chosen then.
    m_idle->setCurrentIndex(chosen ? m_idle->findData(*chosen) : -1);
}
