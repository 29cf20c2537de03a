/*
 * Declares the QtTest class for TextWorker. The runner calls init before and cleanup after every
 * test slot, and each _data slot supplies rows to its test of the same name. m_env and m_port hold
 * the environment and engine port for the current test.
 */
#pragma once

#include "TestEnv.h"

#include <QObject>
#include <memory>

namespace tst_TextWorker {

class TestTextWorker : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void notInstalled();
    void twoCallersShareOneStart();
    void stopBetweenLaunchAndHealthEndsTheProcess();
    void processDyingEarlyNamesTheLog();
    void settingsFile_data();
    void settingsFile();
    void keyStaysTheSameWhenItsFileCannotBeWritten();
    void keyFileIsPrivate();
    void concurrencyByMemory_data();
    void concurrencyByMemory();
    void memoryOfTheMachine_data();
    void memoryOfTheMachine();
    void staleCheckLeavesOtherProgramsAlone();

private:
    void installFake(const QByteArray &script);
    std::unique_ptr<TestEnv> m_env;
    quint16 m_port = 0;
};
} // namespace tst_TextWorker
