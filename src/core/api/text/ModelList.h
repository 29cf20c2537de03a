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

// The engines are asked for their models with `requestID` (the id of the
// request the list is made for) behind this Tessro's mark, when given.
QCoro::Task<HttpResponse> modelListDocument(QString requestID = {});
json roleModelEntry(const Role &role);
// The models of every configured text engine, each with its engine's id.
QCoro::Task<std::vector<json>> engineModels(QString requestID = {});
QCoro::Task<std::vector<json>> modelListEngines(QString requestID = {});
// "this_mac", "other_computer" or "provider".
QString location(const Engine &engine);

}  // namespace ModelList
