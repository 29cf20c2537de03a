/*
 * Holds the new-speech form's draft and turns it into a speech job. Each plain setter hands keep
 * the draft field and its AudioDrafts setter. A role change also applies that role's presets, and
 * a new model from the chip can swap the voice for one that model offers. submit checks the queue,
 * resolves an "auto" language from the text, builds and enqueues one job, then clears the text and
 * selects the new order.
 */
#include "ui/pages/audio/NewSpeechModel.h"

#include "core/config/AudioTexts.h"
#include "core/config/EnginePlatform.h"
#include "core/config/SpeechLanguages.h"
#include "core/service/JobActions.h"
#include "core/service/store/Order.h"
#include "ui/widgets/Workspace.h"
#include "ui/pages/audio/AudioMenus.h"
#include "ui/pages/audio/AudioOrders.h"
#include "ui/pages/audio/AudioTextService.h"

NewSpeechModel::NewSpeechModel(const WindowPieces &pieces, QObject *parent)
    : NewAudioModel(pieces, Job::Kind::speech, parent), m_draft(AudioDrafts::speech())
{
}

// The same keep pattern serves text, language, voice and speed, each with its own AudioDrafts
// setter.
void NewSpeechModel::setText(const QString &text) { keep(m_draft.text, text, &AudioDrafts::setSpeechText); }

void NewSpeechModel::setLanguage(const QString &language) { keep(m_draft.language, language, &AudioDrafts::setSpeechLanguage); }

void NewSpeechModel::setVoice(const QString &voice) { keep(m_draft.voice, voice, &AudioDrafts::setSpeechVoice); }

void NewSpeechModel::setSpeed(double speed) { keep(m_draft.speed, speed, &AudioDrafts::setSpeechSpeed); }

void NewSpeechModel::setRoleName(const QString &roleName)
{
    // The same role again changes nothing, so voice, language and tempo edited by hand are not
    // overwritten by the presets.
    if (roleName == m_draft.roleName)
        return;
    m_draft.roleName = roleName;
    AudioDrafts::setSpeechRole(roleName);
    // The presets run after the name is stored, each through its own setter, so they are kept in
    // the defaults as well.
    applyRolePresets(roleName);
    emit changed();
}

void NewSpeechModel::setEngineModel(const std::optional<QString> &engine, const std::optional<QString> &model)
{
    // Compared before the assignment, because only a new model can change which voices are
    // offered; the same model with another engine leaves the voice alone.
    const bool modelChanged = model != m_model;
    m_engine = engine;
    m_model = model;
    if (modelChanged) {
        // followModel picks from the new model's offered voices, given the current one; setVoice
        // runs only when it returns another voice.
        const QString voice = AudioMenus::followModel(AudioMenus::offeredVoices(voiceModel(), m_draft.roleName),
                                                      m_draft.voice);
        if (voice != m_draft.voice)
            setVoice(voice);
    }
    emit changed();
}

Role NewSpeechModel::role() const
{
    return Roles::named(m_draft.roleName).value_or(Roles::defaultRole(Occasion::speech));
}

QString NewSpeechModel::idleText(EngineKind kind)
{
    QString text = QStringLiteral("Schreib rechts bei den Parametern, was gesprochen werden soll, und wähle Stimme und Tempo.");
    // The hint about starting the audio service is added only for mlxAudio, and only where that
    // kind runs on this machine.
    if (kind == EngineKind::mlxAudio && EngineKinds::runsHere(kind))
        text += QStringLiteral(" Der erste Auftrag startet den Audiodienst (etwa 20 s).");
    return text;
}

QString NewSpeechModel::idleText() const
{
    // An engine chosen in the chip wins; when none is chosen or Engine::find knows none, the
    // role's resolved engine decides.
    const std::optional<Engine> chosen = Engine::find(m_engine);
    return idleText(chosen ? chosen->kind : role().resolvedEngine().kind);
}

// Without a model from the chip, voices are offered for the role's model.
QString NewSpeechModel::voiceModel() const { return m_model.value_or(role().model); }

QStringList NewSpeechModel::voiceItems() const
{
    return AudioMenus::voiceItems(AudioMenus::offeredVoices(voiceModel(), m_draft.roleName), m_draft.voice);
}

QStringList NewSpeechModel::optionsSummary() const
{
    // Voice comes first, then the language ("auto" reads as automatic, else its name). Tempo is
    // listed only when it is not 1.0; for example, 1.25 adds "Tempo " plus tempoText(1.25).
    QStringList list{m_draft.voice, m_draft.language == QLatin1String("auto") ? QStringLiteral("Sprache automatisch")
                                                                              : languageName(m_draft.language)};
    if (m_draft.speed != 1.0)
        list << QStringLiteral("Tempo ") + tempoText(m_draft.speed);
    return list;
}

// Whitespace-only text cannot be submitted.
bool NewSpeechModel::canSubmit() const { return !m_draft.text.trimmed().isEmpty(); }

void NewSpeechModel::applyRolePresets(const QString &roleName)
{
    const std::optional<Role> role = Roles::named(roleName);
    // Only a saved role for speech carries presets; an unknown name or a role for another occasion
    // changes nothing.
    if (!role || role->occasion != Occasion::speech)
        return;
    // A role without a voice keeps the current one. Language and tempo are always set: a missing
    // or empty language becomes "auto", and a missing speed becomes 1.0.
    if (role->voice)
        setVoice(*role->voice);
    setLanguage(role->language && !role->language->isEmpty() ? *role->language : QStringLiteral("auto"));
    setSpeed(role->speed.value_or(1.0));
}

void NewSpeechModel::discard()
{
    // Cleared through setText, so the empty draft is kept in the defaults too.
    setText(QString());
    m_workspace.setComposing(Page::speech, false);
}

std::optional<QUuid> NewSpeechModel::submit()
{
    // With no store or nothing to speak, no job is made and no id is returned.
    if (!m_store || !canSubmit())
        return std::nullopt;
    const QString text = m_draft.text.trimmed();
    // "auto" is resolved here, at the press, by the text service from the trimmed text, so the job
    // carries the detected code.
    const QString language = m_draft.language == QLatin1String("auto")
                                 ? m_text->languageCode(text)
                                 : m_draft.language;
    const Role role = AudioOrders::roleFor(m_draft.roleName, Occasion::speech);
    // A full queue records the problem for the form and leaves the draft as it is, text included.
    if (const std::optional<QString> full = AudioOrders::queueFullProblem(*m_store)) {
        m_problem = full;
        emit changed();
        return std::nullopt;
    }
    Job job;
    job.number = m_store->nextNumber();
    job.prompt = text;
    job.client = QStringLiteral("Tessro");
    job.kind = Job::Kind::speech;
    job.language = language;
    job.voice = m_draft.voice;
    job.speed = m_draft.speed;
    job.format = QStringLiteral("wav");
    job.role = role.name;
    // The chip's model, else the role's; the engine is then derived from the chip's engine, that
    // model and the role.
    job.model = m_model.value_or(role.model);
    job.engine = AudioOrders::jobEngine(m_engine, *job.model, role);
    const QUuid id = m_store->enqueue(job, VersionOrigin{});
    if (AudioDrafts::autoplayEnabled())
        m_workspace.setAutoplay(id);
    // Only after a successful enqueue are the problem cleared and the text emptied, so a refused
    // press leaves the text for another try.
    m_problem.reset();
    setText(QString());
    m_workspace.select(Page::speech, id, id);
    return id;
}
