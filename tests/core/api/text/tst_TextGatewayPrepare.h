/*
 * Declares the slots of the prepare tests; init and cleanup run around each slot, and each *_data
 * slot feeds the slot of the same name.
 */
#pragma once

#include "TestEnv.h"

#include <QObject>
#include <memory>

namespace tst_TextGatewayPrepare {

class TestTextGatewayPrepare : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void emptyBodyUsesDefaultRole();
    void presetsForLMStudio();
    void clientValuesWin();
    void reasoningOffForOMLX();
    void imageMovesToVisionRole();
    void passthroughName();
    void targetOverridesModel();
    void refusals_data();
    void refusals();
    void asyncConvertsFilesOffThread();
    void bodyForms_data();
    void bodyForms();
    void plainBodies_data();
    void plainBodies();
    void plainRefusals_data();
    void plainRefusals();

private:
    // Holds the environment seeded in init until cleanup resets it.
    std::unique_ptr<TestEnv> m_env;
};
} // namespace tst_TextGatewayPrepare
