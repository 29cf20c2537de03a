/*
 * Builds the music form's widgets from NewMusicModel's draft and keeps the two in step. The text
 * boxes and menus push each edit into the model, and refresh pulls the draft back into the
 * widgets. While refresh runs, m_refreshing keeps the text boxes' textChanged from writing those
 * values back to the model. The shared parts (role, engine and model, button, idle stage) go to
 * the base through finish and refreshShared. refresh runs at construction, on each show, and on
 * engine-control changes while the form is visible.
 */
#include "ui/pages/audio/NewMusicView.h"

#include "core/engines/control/EngineControl.h"
#include "core/service/JobActions.h"
#include "ui/pages/audio/LengthMenu.h"
#include "ui/pages/audio/MusicSettings.h"
#include "ui/pages/audio/NewMusicModel.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/StepsMenu.h"

#include <QPushButton>

namespace {

// The idle stage shows this while the model is preparing the caption, in place of the engine's
// idle text.
const QString preparingText = QStringLiteral("Die Beschreibung wird für das Musikmodell übertragen …");
// The step counts the steps menu offers; the draft's own count is passed separately as the menu's
// current value.
const QList<qint64> stepChoices{8, 15, 20, 30, 40, 50, 60};

} // namespace

NewMusicView::NewMusicView(const WindowPieces &pieces, QWidget *parent)
    : NewAudioView(pieces, Page::music, new MusicSettings(pieces.store), QStringLiteral("music-note"), QString(), parent),
      m_model(new NewMusicModel(pieces, this))
{
    setObjectName(QStringLiteral("newMusicView"));
    const auto &draft = m_model->draft();
    m_caption = new RecipeTextBox(QStringLiteral("Was für Musik soll entstehen?"),
                                  QStringLiteral("Etwa: ruhige Klaviermusik für ein Wartezimmer"), 5, 14, false, false, false,
                                  recipe());
    m_caption->takeFocusOnCompose(Page::music, *pieces.workspace);
    m_caption->setText(draft.caption);
    // Without the guard, each setText that refresh makes from the draft would call setCaption
    // again with the same text.
    connect(m_caption, &RecipeTextBox::textChanged, this, [this](const QString &text) {
        if (!m_refreshing)
            m_model->setCaption(text);
    });
    recipe()->addContent(m_caption);
    m_lyrics = new RecipeTextBox(QStringLiteral("Liedtext"), QStringLiteral("leer lassen für instrumental – [verse] … [chorus] …"),
                                 4, 16, false, false, true, recipe());
    m_lyrics->setText(draft.lyrics);
    connect(m_lyrics, &RecipeTextBox::textChanged, this, [this](const QString &text) {
        if (!m_refreshing)
            m_model->setLyrics(text);
    });
    recipe()->addContent(m_lyrics);

    auto *music = new RecipeSection(QStringLiteral("Musik"));
    m_length = new LengthMenu(draft.seconds, false);
    // The menus connect straight to the model; only the text boxes need the m_refreshing guard.
    connect(m_length, &LengthMenu::secondsChosen, m_model, &NewMusicModel::setSeconds);
    music->addContent(row(QStringLiteral("Länge"), m_length));
    m_steps = new StepsMenu(draft.steps, stepChoices, false);
    m_steps->setAccessibleName(QStringLiteral("Schritte"));
    connect(m_steps, &StepsMenu::stepsChosen, m_model, &NewMusicModel::setSteps);
    music->addContent(row(QStringLiteral("Schritte"), m_steps));
    // The submit task is started and dropped, not awaited; it finishes on its own even when the
    // form is gone.
    finish(m_model, Occasion::music, music, [this] { [[maybe_unused]] auto task = m_model->submit(); });
    // What the first order starts follows the engine's install: while the form
    // is shown (engine control reports every step of a download); it catches
    // up when it is shown again.
    if (pieces.control)
        connect(pieces.control, &EngineControl::changed, this, [this] {
            // A hidden form skips the change; showEvent refreshes it on the next show.
            if (isVisible())
                refresh();
        });
    refresh();
}

void NewMusicView::showEvent(QShowEvent *event)
{
    NewAudioView::showEvent(event);
    refresh();
}

void NewMusicView::refresh()
{
    // Re-entry guard: a refresh reached from inside a refresh returns at once.
    if (m_refreshing)
        return;
    m_refreshing = true;
    const auto &draft = m_model->draft();
    const bool preparing = m_model->isPreparing();
    // Text is set only when it differs, so a box whose text already matches the draft is left
    // untouched.
    if (m_caption->text() != draft.caption)
        m_caption->setText(draft.caption);
    if (m_lyrics->text() != draft.lyrics)
        m_lyrics->setText(draft.lyrics);
    m_length->setSeconds(draft.seconds);
    m_steps->setSteps(draft.steps);
    // While preparing, the stage shows preparingText and a shorter second message is passed as the
    // optional busy text; otherwise it shows the engine's idle text and passes no busy text.
    refreshShared(m_model, preparing ? preparingText : m_model->idleText(),
                  preparing ? std::optional<QString>(QStringLiteral("Die Beschreibung wird übertragen …")) : std::nullopt);
    // Cleared so later text edits reach the model again.
    m_refreshing = false;
}
