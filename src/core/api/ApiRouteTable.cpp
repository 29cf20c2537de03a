// The route table's entries. To plug a route in, replace its stand-in below
// with the route's function (same signature as in ApiRoutes.h).
#include "core/api/ApiRoutes.h"
#include "core/api/peers/Pairing.h"
#include "core/api/text/ModelList.h"
#include "core/api/text/TextRoute.h"
#include "core/service/JobStore.h"

namespace ApiRoutes {

namespace {

QCoro::Task<HttpResponse> unavailableRoute(HttpRequest request, QString, JobStore *, RequestContext)
{
    co_return notAvailable(request);
}

} // namespace

Table makeTable()
{
    Table table;
    table.text = [](HttpRequest request, QString caller, JobStore *store, QString path, Occasion occasion,
                    RequestContext context) {
        return TextRoute::runTextRoute(std::move(request), std::move(caller), store, std::move(path), occasion,
                                       std::move(context));
    };                                        // text route: /text/generate, /image/recognize, /v1/…
    table.modelList = [](HttpRequest, QString, JobStore *, RequestContext) {
        return ModelList::modelListDocument();
    };                                        // model list: GET /models, /v1/models
    table.image = unavailableRoute;           // POST /image/generate, /v1/images/generations
    table.speech = unavailableRoute;          // POST /speech/generate, /v1/audio/speech
    table.transcription = unavailableRoute;   // POST /speech/recognize, /v1/audio/transcriptions
    table.music = unavailableRoute;           // POST /music/generate, /v1/audio/music
    table.pair = Peers::handlePairRequest;    // POST /pair
    return table;
}

} // namespace ApiRoutes
