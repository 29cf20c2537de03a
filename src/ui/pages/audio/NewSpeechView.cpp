/*
 * Builds the speech form from NewSpeechModel's draft: a text box, then language, voice and tempo
 * menus in a "Sprache" section, with the shared role, engine and button parts added by finish.
 * Edits flow from the widgets to the model's setters. refresh pulls the draft back into every
 * widget, with m_refreshing keeping the text box from feeding its own update back.
 */
#include "ui/pages/audio/NewSpeechView.h"

#include "core/config/EngineKind.h"
#include "core/service/JobActions.h"
#include "ui/pages/audio/LanguageMenu.h"
#include "ui/pages/audio/NewSpeechModel.h"
#include "ui/pages/audio/SpeechSettings.h"
#include "ui/pages/audio/SpeedMenu.h"
#include "ui/pages/audio/VoiceMenu.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/RecipeTextBox.h"

#include <QPushButton>

NewSpeechView::NewSpeechView(const WindowPieces &pieces, QWidget *parent)
    : NewAudioView(pieces, Page::speech, new SpeechSettings(pieces), QStringLiteral("soundwave"), QString(), parent),
      m_model(new NewSpeechModel(pieces, this))
{
    setObjectName(QStringLiteral("newSpeechView"));
    const auto &draft = m_model->draft();
    m_text = new RecipeTextBox(QStringLiteral("Was soll gesprochen werden?"),
                               QStringLiteral("Der Text, genau so, wie er vorgelesen wird"), 8, 24, false, false, false, recipe());
    m_text->takeFocusOnCompose(Page::speech, *pieces.workspace);
    m_text->setText(draft.text);
    // Without the guard, refresh's setText would call the model's setText again with the same
    // text.
    connect(m_text, &RecipeTextBox::textChanged, this, [this](const QString &text) {
        if (!m_refreshing)
            m_model->setText(text);
    });
    recipe()->addContent(m_text);

    auto *speech = new RecipeSection(QStringLiteral("Sprache"));
    m_language = new LanguageMenu(draft.language, false);
    connect(m_language, &LanguageMenu::languageChosen, m_model, &NewSpeechModel::setLanguage);
    speech->addContent(row(QStringLiteral("Sprache"), m_language));
    // The voice menu starts with the voices offered for the draft's model and role.
    m_voice = new VoiceMenu(m_model->voiceItems(), draft.voice, false);
    connect(m_voice, &VoiceMenu::voiceChosen, m_model, &NewSpeechModel::setVoice);
    speech->addContent(row(QStringLiteral("Stimme"), m_voice));
    m_speed = new SpeedMenu(draft.speed, false);
    connect(m_speed, &SpeedMenu::speedChosen, m_model, &NewSpeechModel::setSpeed);
    speech->addContent(row(QStringLiteral("Tempo"), m_speed));
    // The job id that submit returns is not used here.
    finish(m_model, Occasion::speech, speech, [this] { m_model->submit(); });
    refresh();
}

void NewSpeechView::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    const auto &draft = m_model->draft();
    if (m_text->text() != draft.text)
        m_text->setText(draft.text);
    m_language->setLanguage(draft.language);
    // Voices are reloaded on each refresh, since a model picked in the chip can change both the
    // list and the chosen voice.
    m_voice->setVoices(m_model->voiceItems(), draft.voice);
    m_speed->setSpeed(draft.speed);
    // No busy text: a speech submission has no preparing step.
    refreshShared(m_model, m_model->idleText(), std::nullopt);
    m_refreshing = false;
}
