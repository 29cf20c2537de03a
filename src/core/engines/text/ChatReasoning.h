#pragma once

#include "core/config/Engine.h"

#include <nlohmann/json.hpp>
#include <optional>

// The reasoning switch of a chat request body: the built-in text engine and
// oMLX read "enable_thinking" inside "chat_template_kwargs" instead of
// "reasoning_effort".
namespace ChatReasoning {

// When "reasoning_effort" is the string "none": removes it and sets
// "enable_thinking" to false in "chat_template_kwargs" (kept when it is an
// object, else made anew).
void applyReasoningOMLX(nlohmann::ordered_json &body);
// Whether an engine of this kind reads the switch instead of "reasoning_effort"
// (the built-in text engine and oMLX).
bool takesThinkingSwitch(EngineKind kind);
// The same, only for an engine that takes the switch; otherwise the body
// stays as it is.
void applyReasoning(nlohmann::ordered_json &body, const std::optional<Engine> &engine);

}  // namespace ChatReasoning
