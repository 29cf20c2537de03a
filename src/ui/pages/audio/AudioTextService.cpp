/*
 * Implements AudioTextService by passing every text request to PromptWriter together with one
 * stored text-engine start, and language detection to SpeechRoute. roleService builds this
 * implementation behind the abstract interface.
 */
#include "ui/pages/audio/AudioTextService.h"

#include "core/api/media/SpeechRoute.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/text/PromptWriter.h"

#include <exception>

namespace {

class RoleTextService : public AudioTextService {
public:
    explicit RoleTextService(PromptWriter::TextEngineStart start) : m_start(std::move(start)) {}

    // A prompt writer for the default text role is made for each call from the stored start.
    QCoro::Task<QString> reviseSpeechText(QString text, QString wish) override
    {
        co_return co_await PromptWriter::forDefaultTextRole(m_start).reviseSpeechText(text, wish);
    }
    QCoro::Task<QString> prepareMusicCaption(QString description, QString lyrics, bool enhance) override
    {
        co_return co_await PromptWriter::musicCaption(description, lyrics, enhance, m_start);
    }
    QCoro::Task<QString> reviseMusicCaption(QString caption, QString wish, QString lyrics, QStringList earlier) override
    {
        co_return co_await PromptWriter::reviseMusicCaption(caption, wish, lyrics, earlier, m_start);
    }
    QString languageCode(const QString &text) override { return SpeechRoute::speechLanguageCode(text); }

private:
    PromptWriter::TextEngineStart m_start;
};

} // namespace

std::shared_ptr<AudioTextService> AudioTextService::roleService(EngineControl *control)
{
    // Without a control, a default-constructed start is stored, so no built-in engine is started
    // through it.
    return std::make_shared<RoleTextService>(control ? control->textEngineStart() : PromptWriter::TextEngineStart());
}

QString AudioTextService::errorText() { return PromptWriter::currentErrorText(); }
