// The route table's entries. To plug a route in, replace its stand-in below
// with the route's function (same signature as in ApiRoutes.h).
#include "core/api/ApiRoutes.h"
#include "core/api/media/ImageRoute.h"
#include "core/api/media/MediaDispatch.h"
#include "core/api/media/MusicRoute.h"
#include "core/api/media/SpeechRoute.h"
#include "core/api/media/TranscriptionRoute.h"
#include "core/api/peers/Pairing.h"
#include "core/api/peers/PeerRelay.h"
#include "core/api/text/ModelList.h"
#include "core/api/text/TextRoute.h"
#include "core/service/JobStore.h"

namespace ApiRoutes {

namespace {

// The media routes' walk along a role's fallbacks, forwarding to other Tessro instances.
MediaDispatch::Walk peerWalk()
{
    MediaDispatch::Walk walk = MediaDispatch::defaultWalk();
    walk.relay = [](HttpRequest request, Engine engine, Role role, QString client, QPointer<JobStore> store, QString kind,
                    RequestContext context) {
        return PeerRelay::relayToPeer(std::move(request), std::move(engine), std::move(role), std::move(client), store,
                                      std::move(kind), std::move(context));
    };
    return walk;
}

template <auto route>
Handler mediaRoute()
{
    return [](HttpRequest request, QString caller, JobStore *store, RequestContext context) {
        return route(std::move(request), std::move(caller), store, std::move(context), peerWalk());
    };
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
    table.image = mediaRoute<&ImageRoute::runImageRoute>();                   // POST /image/generate, /v1/images/generations
    table.speech = mediaRoute<&SpeechRoute::runSpeechRoute>();                // POST /speech/generate, /v1/audio/speech
    table.transcription = mediaRoute<&TranscriptionRoute::runTranscriptionRoute>(); // POST /speech/recognize, /v1/audio/transcriptions
    table.music = mediaRoute<&MusicRoute::runMusicRoute>();                   // POST /music/generate, /v1/audio/music
    table.pair = Peers::handlePairRequest;    // POST /pair
    return table;
}

} // namespace ApiRoutes
