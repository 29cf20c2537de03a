#include "ui/pages/audio/AudioTextService.h"

#include "core/api/media/SpeechRoute.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/text/PromptWriter.h"

#include <exception>

namespace {

class RoleTextService : public AudioTextService {
public:
    QCoro::Task<QString> reviseSpeechText(QString text, QString wish) override
    {
        co_return co_await PromptWriter::forDefaultTextRole(&EngineControl::startTextEngine).reviseSpeechText(text, wish);
    }
    QCoro::Task<QString> prepareMusicCaption(QString description, QString lyrics, bool enhance) override
    {
        co_return co_await PromptWriter::musicCaption(description, lyrics, enhance, &EngineControl::startTextEngine);
    }
    QCoro::Task<QString> reviseMusicCaption(QString caption, QString wish, QString lyrics, QStringList earlier) override
    {
        co_return co_await PromptWriter::reviseMusicCaption(caption, wish, lyrics, earlier, &EngineControl::startTextEngine);
    }
    QString languageCode(const QString &text) override { return SpeechRoute::speechLanguageCode(text); }
};

} // namespace

std::shared_ptr<AudioTextService> AudioTextService::roleService() { return std::make_shared<RoleTextService>(); }

QString AudioTextService::errorText() { return PromptWriter::currentErrorText(); }
