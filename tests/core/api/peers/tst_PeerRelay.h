/*
 * Declares a Qt Test class whose private slots are the test cases, and Qt Test calls init before
 * each one and cleanup after it. The four members are owned through unique_ptr, so each object is
 * destroyed when it is reset or when the test object goes away.
 */
#pragma once

#include "StorePieces.h"
#include "TestEnv.h"
#include "FakeEngineServer.h"
#include "core/service/JobStore.h"

#include <QObject>
#include <memory>

namespace tst_PeerRelay {

class TestPeerRelay : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void hopHeaderIsRefused();
    void backgroundJobFollowedWithEncodedId();
    void failedPollsInARowEndWith502();
    void switchedOffMacLoggedWithRequestMetadata();
    void requestIdGoesOnMarkedAndCountsAsRelayed();
    void imagesWantedAsLinksAreStoredHere();
    void storedImageNeverReplacesAnEarlierOne();
    void downloadLinks();
    void answersHandedOnByType_data();
    void answersHandedOnByType();
    void redirectIsNotFollowed_data();
    void redirectIsNotFollowed();
    void endlessAnswerIsCutAt64MiB();

private:
    // Fixtures the test slots can share. Whatever init creates here lasts for one test case and
    // must be released or replaced in cleanup so the next case starts fresh.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeEngineServer> m_peer;
    std::unique_ptr<StorePieces> m_pieces;
    std::unique_ptr<JobStore> m_store;
};
} // namespace tst_PeerRelay
