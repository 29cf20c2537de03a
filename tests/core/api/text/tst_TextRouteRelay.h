/*
 * Declares a Qt test class whose slots exercise text requests handled by an HTTP server against a
 * scripted engine server and a job store. Each private slot is one test case, and a slot ending in
 * _data supplies the rows for the test slot of the same name. The fixture owns a test environment,
 * the scripted engine, the store pieces, a job store and the HTTP server, each through unique_ptr,
 * plus a port number. Qt Test calls init before every test slot and cleanup after it.
 */
#pragma once

#include "StorePieces.h"
#include "TestEnv.h"
#include "FakeEngineServer.h"
#include "core/net/HttpServer.h"
#include "core/service/JobStore.h"

#include <QObject>
#include <memory>

namespace tst_TextRouteRelay {

class TestTextRouteRelay : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void plainAnswerWithTimingHeaders();
    void largeBodyAndAnswerReadOffTheMainThread_data();
    void largeBodyAndAnswerReadOffTheMainThread();
    void bodyFormPerPath_data();
    void bodyFormPerPath();
    void streamRelayedByteForByte();
    void streamErrorStatusReadAsPlainBody();
    void clientGoneMidStreamReleasesSlot();
    void streamUnderTicketIsReadWhole();
    void storeGoneWhileAttachmentsConvert();
    void engineBreaksOffMidStream();
    void fallbackAlongChain();
    void explicitEngineRefusals_data();
    void explicitEngineRefusals();
    void explicitEngineFromHeaders();
    void wrongOccasionAndBadBody();
    void throttledWithRetryHeaders();
    void loopGuard();
    void otherMacCheckedAndHeadersForwarded();
    void answersNotHandedOn_data();
    void answersNotHandedOn();
    void balancedChainStartsWithLeastLoaded();
    void passthroughChecksPathAndForwardsContentType();
    void passthroughWithoutATextEngine();
    void contentLoggingFollowsSettingAndHeader();
    void abandonedRequestsLetGoAtOnce();
    void overlongNames_data();
    void overlongNames();
    void numberOutOfRangeNamesTheField();
    void cancelledTicketAbortsTheEngineRequest();
    void ticketOutlivesItsConnection();
    void clientLeavingAsItsSlotIsGrantedNeverReachesTheEngine();

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeEngineServer> m_engine;
    std::unique_ptr<StorePieces> m_pieces;
    std::unique_ptr<JobStore> m_store;
    std::unique_ptr<HttpServer> m_server;
    // Held by value with an initial zero, so it has a defined value before any test assigns it.
    quint16 m_port = 0;
};
} // namespace tst_TextRouteRelay
