/*
 * Wraps the default text role in the ImageTextService interface. Each request builds a fresh
 * PromptWriter from Roles::defaultTextTarget(), so a change of the role's base, model or engine
 * takes effect on the next request without remaking the service. The engine start callable is
 * taken once, when the service is made, and handed to every writer.
 */
#include "ui/pages/image/ImageTextService.h"

#include "core/config/Role.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/text/PromptWriter.h"

#include <exception>

namespace {

// The default text role's service, looked up anew for every request.
class RoleTextService : public ImageTextService {
public:
    explicit RoleTextService(PromptWriter::TextEngineStart start) : m_start(std::move(start)) {}

    QCoro::Task<QString> writeImagePrompt(QString description, QString style) override
    {
        co_return co_await writer().writeImagePrompt(description, style);
    }
    QCoro::Task<QString> complete(QString user, double temperature) override
    {
        co_return co_await writer().complete(user, PromptWriter::imageSystemPrompt(), temperature);
    }

private:
    PromptWriter writer() const
    {
        const auto [base, model, engine] = Roles::defaultTextTarget();
        return PromptWriter{base, model, engine, m_start};
    }

    PromptWriter::TextEngineStart m_start;
};

} // namespace

std::shared_ptr<ImageTextService> ImageTextService::roleService(EngineControl *control)
{
    // Without a control, a default-constructed TextEngineStart goes in, so the writers are handed
    // no way to start the built-in engine.
    return std::make_shared<RoleTextService>(control ? control->textEngineStart() : PromptWriter::TextEngineStart());
}

QString ImageTextService::errorText() { return PromptWriter::currentErrorText(); }
