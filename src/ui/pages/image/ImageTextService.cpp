#include "ui/pages/image/ImageTextService.h"

#include "core/config/Role.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/text/PromptWriter.h"

#include <exception>

namespace {

// The default text role's service, looked up anew for every request.
class RoleTextService : public ImageTextService {
public:
    QCoro::Task<QString> writeImagePrompt(QString description, QString style) override
    {
        co_return co_await writer().writeImagePrompt(description, style);
    }
    QCoro::Task<QString> complete(QString user, double temperature) override
    {
        co_return co_await writer().complete(user, PromptWriter::imageSystemPrompt(), temperature);
    }

private:
    static PromptWriter writer()
    {
        const auto [base, model, engine] = Roles::defaultTextTarget();
        return PromptWriter{base, model, engine, &EngineControl::startTextEngine};
    }
};

} // namespace

std::shared_ptr<ImageTextService> ImageTextService::roleService() { return std::make_shared<RoleTextService>(); }

QString ImageTextService::errorText() { return PromptWriter::currentErrorText(); }
