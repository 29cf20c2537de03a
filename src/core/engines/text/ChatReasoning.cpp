/*
 * Turns a body's reasoning_effort of exactly "none" into chat_template_kwargs.enable_thinking
 * false, keeping other keys of an existing kwargs object, but only for tessroText and omlx
 * engines; any other body, any other engine, or no engine leaves the body unchanged.
 */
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

bool takesThinkingSwitch(EngineKind kind)
{
    return kind == EngineKind::tessroText || kind == EngineKind::omlx;
}

void applyReasoning(json &body, const std::optional<Engine> &engine)
{
    if (!engine || !takesThinkingSwitch(engine->kind))
        return;
    applyReasoningOMLX(body);
}

}  // namespace ChatReasoning
