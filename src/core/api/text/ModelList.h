#pragma once

// GET /models and /v1/models: the roles as model ids, the text engines'
// models, and every engine with its location, occasions and models.

#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "core/net/HttpResponse.h"

#include <nlohmann/json.hpp>
#include <vector>
#include <qcoro/qcorotask.h>

namespace ModelList {

using json = nlohmann::ordered_json;

QCoro::Task<HttpResponse> modelListDocument();
json roleModelEntry(const Role &role);
// The models of every configured text engine, each with its engine's id.
QCoro::Task<std::vector<json>> engineModels();
QCoro::Task<std::vector<json>> modelListEngines();
// "this_mac", "other_computer" or "provider".
QString location(const Engine &engine);

}  // namespace ModelList
