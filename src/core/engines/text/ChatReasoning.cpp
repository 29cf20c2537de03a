#include "core/engines/text/ChatReasoning.h"

namespace ChatReasoning {

using json = nlohmann::ordered_json;

void applyReasoningOMLX(json &body)
{
    auto it = body.find("reasoning_effort");
    if (it == body.end() || !it->is_string() || *it != "none")
        return;
    body.erase(it);
    json kwargs = json::object();
    if (auto k = body.find("chat_template_kwargs"); k != body.end() && k->is_object())
        kwargs = *k;
    kwargs["enable_thinking"] = false;
    body["chat_template_kwargs"] = std::move(kwargs);
}

void applyReasoning(json &body, const std::optional<Engine> &engine)
{
    if (!engine || (engine->kind != EngineKind::tessroText && engine->kind != EngineKind::omlx))
        return;
    applyReasoningOMLX(body);
}

}  // namespace ChatReasoning
