// The setup runner with fake operations: the jobs it queues and when they
// start (dependencies, the limit of two model jobs, a retried id waiting for
// its cancelled task), the choices it derives, its progress rows and
// summaries, cancel, cancel-all and retry with their setup-log lines, and the
// setup log's one lock.
#include "core/engines/control/EngineControl.h"
#include "core/config/EnginePlatform.h"
#include "core/platform/SetupTools.h"
#include "core/setup/SetupManager.h"
#include "core/setup/SetupRunner.h"

#include "FakeSetup.h"
#include "ControlPieces.h"
#include "TestEnv.h"
#include "WaitForIdle.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <thread>
#include "TestPrograms.h"

namespace tst_setuprunner {

using State = SetupRunner::ItemState::Case;

namespace {

const QString whisper = QStringLiteral("mlx-community/whisper-large-v3-turbo-asr-fp16");
const QString omniVoice = QStringLiteral("mlx-community/OmniVoice-bfloat16");
const QString parakeet = QStringLiteral("mlx-community/parakeet-tdt-0.6b-v3");
const QString fluxModel = QStringLiteral("flux.2-klein-4b");

// The setup-log lines written since the test began, without their time stamps.
QStringList logLines()
{
    QFile file(SetupTools::setupLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        lines.append(line.section(u' ', 1));
    return lines;
}

QStringList rowIds(const QList<SetupRunner::Item> &rows)
{
    QStringList ids;
    for (const auto &row : rows)
        ids.append(row.id);
    return ids;
}

std::optional<SetupRunner::Item> row(const SetupRunner &runner, const QString &id)
{
    for (const auto &item : runner.items())
        if (item.id == id)
            return item;
    return std::nullopt;
}

// Lets the zero-delay timers run, so that started jobs begin their work.
void settle() { QVERIFY(waitForIdle()); }

} // namespace

class TestSetupRunner : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> m_env;              // where the control's store lives
    std::unique_ptr<ControlPieces> m_service;    // made afresh for each test
    EngineControl *m_control = nullptr;          // its engine control

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_service = std::make_unique<ControlPieces>();
        m_control = &m_service->control;
    }
    void cleanup()
    {
        m_control = nullptr;
        m_service.reset();
        m_env.reset();
    }

    // A job's work begins on the next turn, after its entry is in `running`;
    // engine jobs start at once, model jobs wait for their engine and run at
    // most two at a time, smallest first; a dependency that failed releases too.
    void jobsDependenciesAndLimit()
    {
        TestEnv env;
        FakeSetup fake;
        fake.installOnRelease = true;
        fake.plan.image = true;
        SetupRunner runner(fake.operations());
        for (const QString &id : {QStringLiteral("flux"), QStringLiteral("mlx-audio")})
            runner.setEngineChosen(id, true);
        for (const QString &id : {fluxModel, omniVoice, whisper, parakeet})
            runner.setModelChosen(id, true);
        runner.queueEngines();
        runner.start();
        QCOMPARE(runner.runningIds(), (QStringList{"engine-flux", "engine-mlx-audio"}));
        QCOMPARE(runner.queuedIds(), (QStringList{whisper, omniVoice, parakeet, fluxModel}));
        QVERIFY(runner.busy());
        QVERIFY(fake.calls.isEmpty());
        settle();
        QCOMPARE(fake.calls.size(), 2);
        QVERIFY(fake.isOpen("flux") && fake.isOpen("mlx-audio"));

        // The audio engine ends (as a failure: nothing gets installed); its two smallest models start.
        fake.installOnRelease = false;
        fake.release("mlx-audio");
        QTRY_COMPARE(runner.runningIds(), (QStringList{"engine-flux", omniVoice, whisper}));
        QCOMPARE(runner.queuedIds(), (QStringList{parakeet, fluxModel}));
        // The engine still missing gets one more install attempt inside each model job.
        QTRY_VERIFY(fake.calls.count("install mlx-audio") == 3);
        fake.installOnRelease = true;

        // FLUX ends, but the limit holds its model back.
        fake.release("flux");
        QTRY_COMPARE(runner.runningIds(), (QStringList{omniVoice, whisper}));
        QCOMPARE(runner.queuedIds(), (QStringList{parakeet, fluxModel}));

        fake.release("mlx-audio");
        QTRY_VERIFY(fake.isOpen(whisper));
        fake.release(whisper);
        QTRY_COMPARE(runner.runningIds(), (QStringList{omniVoice, parakeet}));
        QVERIFY(QTest::qWaitFor([&] {
            fake.releaseAll();
            return !runner.busy();
        }));
        QVERIFY(runner.queuedIds().isEmpty() && runner.runningIds().isEmpty());
        QCOMPARE(fake.calls.count("catalogue " + fluxModel), 1);
    }

    // Model candidates are queued smallest first; equal sizes keep the order
    // text, catalogue, extra.
    void queueOrder()
    {
        TestEnv env;
        FakeSetup fake;
        fake.plan.textModelGB = 3.0;
        SetupRunner runner(fake.operations());
        runner.setEngineChosen("tessro-text", true);
        runner.setEngineChosen("mlx-audio", true);
        runner.setModelChosen("text-model", true);
        runner.setModelChosen(whisper, true);
        runner.appendExtra({"owner/extra", "Extra", 1.6});
        runner.appendExtra({"owner/small", "Small", 0.4});
        runner.queueEngines();
        runner.start();
        QCOMPARE(runner.queuedIds(), (QStringList{"owner/small", whisper, "owner/extra", "text"}));
        settle();
        fake.release("mlx-audio");
        QTRY_COMPARE(runner.runningIds(), (QStringList{"engine-tessro-text", whisper}));
        fake.release("tessro-text");
        QTRY_COMPARE(runner.runningIds(), (QStringList{whisper, "owner/small"}));
        QCOMPARE(runner.queuedIds(), (QStringList{"owner/extra", "text"}));
    }

    // Nothing chosen: nothing queued, not busy, no rows; installed and unknown
    // engines get no job, and their models may start at once.
    void nothingToDo()
    {
        TestEnv env;
        FakeSetup fake;
        SetupRunner runner(fake.operations());
        runner.queueEngines();
        runner.start();
        QVERIFY(!runner.busy());
        QVERIFY(runner.items().isEmpty());
        QVERIFY(!runner.hasWork());

        fake.installedEngines = {"mlx-audio"};
        fake.unknownEngines = {"lmstudio"};
        runner.setEngineChosen("mlx-audio", true);
        runner.setEngineChosen("lmstudio", true);
        runner.setEngineChosen("no-such-engine", true);
        runner.setModelChosen(whisper, true);
        QVERIFY(runner.chosenEngines().isEmpty());
        runner.queueEngines();
        runner.start();
        QCOMPARE(runner.runningIds(), QStringList{whisper});
        QVERIFY(runner.queuedIds().isEmpty());
    }

    // The text job goes with the text row: chosen, its engine there, and not yet present.
    void textJobOnlyWhenChosen_data()
    {
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("engineInstalled");
        QTest::addColumn<bool>("engineChosen");
        QTest::addColumn<bool>("inTextFolder");
        QTest::addColumn<bool>("inLMStudio");
        QTest::addColumn<bool>("queued");
        QTest::newRow("engine installed") << true << true << false << false << false << true;
        QTest::newRow("engine chosen") << true << false << true << false << false << true;
        QTest::newRow("not chosen") << false << true << false << false << false << false;
        QTest::newRow("no engine") << true << false << false << false << false << false;
        QTest::newRow("present") << true << true << false << true << false << false;
        QTest::newRow("present without engine") << true << false << false << true << false << false;
        QTest::newRow("present in LM Studio") << true << true << false << false << true << false;
    }
    void textJobOnlyWhenChosen()
    {
        QFETCH(bool, marker);
        QFETCH(bool, engineInstalled);
        QFETCH(bool, engineChosen);
        QFETCH(bool, inTextFolder);
        QFETCH(bool, inLMStudio);
        QFETCH(bool, queued);
        TestEnv env;
        FakeSetup fake;
        if (engineInstalled)
            fake.installedEngines.insert("tessro-text");
        if (inTextFolder)
            fake.textModels.insert(fake.plan.textRepo);
        if (inLMStudio)
            fake.models.insert("lmstudio", {"other", fake.plan.textModel});
        SetupRunner runner(fake.operations());
        runner.setModelChosen("text-model", marker);
        runner.setEngineChosen("tessro-text", engineChosen);
        QCOMPARE(runner.textModelPresent(), inTextFolder || inLMStudio);
        QCOMPARE(runner.textModelChosen(), queued);
        QCOMPARE(runner.hasWork(), queued || engineChosen);
        QCOMPARE(runner.selectedGB(), queued ? 4.5 : 0.0);
        QCOMPARE(rowIds(runner.items()).contains("text"), queued);
        runner.start();
        QCOMPARE(runner.runningIds().contains("text") || runner.queuedIds().contains("text"), queued);
    }

    // The preselection takes what this computer lacks, once; recommended
    // models whose engine will not be there are never chosen models.
    void prepareAndChoices()
    {
        TestEnv env;
        FakeSetup fake;
        fake.plan.image = true;
        fake.plan.music = true;
        fake.downloaded = {whisper};
        SetupRunner runner(fake.operations());
        runner.prepare();
        QCOMPARE(QSet<QString>(runner.engineChoice()), (QSet<QString>{"tessro-text", "flux", "mlx-audio"}));
        QCOMPARE(QSet<QString>(runner.modelChoice()),
                 (QSet<QString>{fluxModel, omniVoice, "mlx-community/MiniMax-Music3-4bit", "text-model"}));
        runner.setEngineChosen("flux", false);
        runner.prepare();
        QVERIFY(!runner.isEngineChosen("flux"));
        QStringList chosen;
        for (const auto &model : runner.chosenModels())
            chosen.append(model.id);
        QCOMPARE(chosen, (QStringList{omniVoice, "mlx-community/MiniMax-Music3-4bit"}));
        QVERIFY(runner.hasWork());
        QCOMPARE(runner.selectedGB(), 2.0 + 9.2 + 4.5);

        // Without images or music: the speech and transcription models, in that order.
        FakeSetup plain;
        plain.installedEngines = {"tessro-text", "flux", "mlx-audio"};
        plain.textModels = {plain.plan.textRepo};
        SetupRunner other(plain.operations());
        other.prepare();
        QVERIFY(other.engineChoice().isEmpty());
        QCOMPARE(QSet<QString>(other.modelChoice()), (QSet<QString>{omniVoice, whisper}));
        QStringList recommended;
        for (const auto &model : other.recommendedModels())
            recommended.append(model.id);
        QCOMPARE(recommended, (QStringList{omniVoice, whisper}));
    }

    // After its install LM Studio's server is started unless it already answers.
    void lmStudioStarts_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("not answering") << false;
        QTest::newRow("answering") << true;
    }
    void lmStudioStarts()
    {
        QFETCH(bool, reachable);
        TestEnv env;
        FakeSetup fake;
        fake.instant = true;
        fake.reachable.insert("lmstudio", reachable);
        SetupRunner runner(fake.operations());
        runner.setEngineChosen("lmstudio", true);
        runner.queueEngines();
        fake.installedEngines.insert("lmstudio");
        QTRY_VERIFY(!runner.busy());
        QCOMPARE(fake.calls, (reachable ? QStringList{"install lmstudio"} : QStringList{"install lmstudio", "start lmstudio"}));
    }

    // A retried id waits until the cancelled task under it has ended; that
    // task removes only its own entry.
    void retryWaitsForCancelledTask()
    {
        TestEnv env;
        FakeSetup fake;
        fake.ignoreCancel = true;
        fake.installedEngines = {"mlx-audio"};
        SetupRunner runner(fake.operations());
        runner.setModelChosen(whisper, true);
        runner.start();
        QTRY_VERIFY(fake.isOpen(whisper));
        runner.cancel(whisper);
        QVERIFY(runner.cancelled().contains(whisper));
        QVERIFY(runner.busy());
        QCOMPARE(row(runner, whisper)->state.kind, State::cancelled);
        runner.retry(whisper);
        QVERIFY(!runner.cancelled().contains(whisper));
        QCOMPARE(runner.queuedIds(), QStringList{whisper});
        settle();
        QCOMPARE(fake.calls.count("catalogue " + whisper), 1);

        fake.release(whisper);
        QTRY_COMPARE(fake.calls.count("catalogue " + whisper), 2);
        QCOMPARE(runner.runningIds(), QStringList{whisper});
        QVERIFY(runner.queuedIds().isEmpty());
        QVERIFY(runner.busy());
        QTRY_VERIFY(fake.isOpen(whisper));
        fake.release(whisper);
        QTRY_VERIFY(!runner.busy());
        QVERIFY(runner.runningIds().isEmpty());
    }

    // With the real operations, a cancelled engine job ends the install that
    // engine control runs for it: the activity goes, the setup log says so,
    // and the runner is idle again.
    void cancelReachesEngineControl()
    {
        TestEnv env;
        int installs = 0;
        EngineControl *made = nullptr;  // the control the install pauses in, made with it
        EngineControl::Installers installers;
        installers.textEngine = [&installs, &made](EngineControl::Progress, EngineControl::Token token) -> QCoro::Task<void> {
            ++installs;
            co_await made->pause(60, token);
        };
        ControlPieces pieces(installers);
        EngineControl &control = pieces.control;
        made = &control;
        control.setRefresher([](EngineControl *, Engine) -> QCoro::Task<void> { co_return; });

        // The real operations, with the built-in text engine counted as runnable.
        SetupManager setup{&control};
        SetupRunner::Operations operations = SetupRunner::Operations::defaults(&setup, &control);
        operations.runsHere = {};
        SetupRunner runner(operations);
        runner.setEngineChosen(QStringLiteral("tessro-text"), true);
        runner.queueEngines();
        QTRY_VERIFY(control.activity().contains(QStringLiteral("tessro-text")));
        QCOMPARE(installs, 1);
        runner.cancel(QStringLiteral("engine-tessro-text"));
        QTRY_VERIFY(!control.activity().contains(QStringLiteral("tessro-text")));
        QTRY_VERIFY(!runner.busy());
        QCOMPARE(logLines(), QStringList({QStringLiteral("Abgebrochen: [\"engine-tessro-text\", \"text\"]"),
                                          QStringLiteral("Tessro Text · tessro-text: abgebrochen")}));
        QVERIFY(!control.errors().contains(QStringLiteral("tessro-text")));
        QCOMPARE(row(runner, QStringLiteral("engine-tessro-text"))->state.kind, State::cancelled);
    }

    // Cancel, cancel-all and retry: what they take out, what they mark, the
    // log line each writes.
    void cancelAndRetry()
    {
        TestEnv env;
        FakeSetup fake;
        fake.plan.image = true;
        SetupRunner runner(fake.operations());

        runner.cancelAll();
        QVERIFY(!runner.busy());
        QCOMPARE(logLines(), QStringList{"Alles abgebrochen: []"});

        // The built-in text engine's row takes the text model and the extras with it.
        runner.setEngineChosen("tessro-text", true);
        runner.setModelChosen("text-model", true);
        runner.appendExtra({"owner/b", "B", 1});
        runner.appendExtra({"owner/a", "A", 2});
        runner.queueEngines();
        runner.start();
        QCOMPARE(runner.queuedIds(), (QStringList{"owner/b", "owner/a", "text"}));
        runner.cancel("engine-tessro-text");
        QVERIFY(runner.queuedIds().isEmpty());
        QCOMPARE(QSet<QString>(runner.cancelled()), (QSet<QString>{"engine-tessro-text", "text", "owner/a", "owner/b"}));
        QVERIFY(runner.busy()); // the engine's task has not ended yet
        QTRY_VERIFY(!runner.busy());
        for (const auto &item : runner.items())
            QCOMPARE(item.state.kind, State::cancelled);

        // An engine row takes the models it serves, chosen or not.
        runner.setEngineChosen("flux", true);
        runner.cancel("engine-flux");
        // Retrying "text" while its engine runs: it waits for it.
        runner.retry("engine-tessro-text");
        runner.retry("text");
        QCOMPARE(runner.queuedIds(), QStringList{"text"});
        // A failed extra retries as a download without dependency.
        fake.errors.insert("owner/a", "kaputt");
        runner.retry("owner/a");
        QCOMPARE(runner.runningIds(), (QStringList{"engine-tessro-text", "owner/a"}));
        settle();
        QVERIFY(fake.calls.contains("download owner/a on tessro-text"));
        // An unknown id is logged and marked all the same.
        runner.cancel("nichts");

        QVERIFY(runner.cancelled().contains("nichts"));

        // Two jobs run, three wait: all five are cancelled, busy until both tasks end.
        FakeSetup second;
        second.installedEngines = {"mlx-audio", "tessro-text"};
        SetupRunner other(second.operations());
        for (const QString &id : {whisper, omniVoice, parakeet})
            other.setModelChosen(id, true);
        other.appendExtra({"owner/e", "E", 3});
        other.appendExtra({"owner/f", "F", 4});
        other.start();
        QCOMPARE(other.runningIds(), (QStringList{omniVoice, whisper}));
        QCOMPARE(other.queuedIds(), (QStringList{parakeet, "owner/e", "owner/f"}));
        other.cancelAll();
        QVERIFY(other.queuedIds().isEmpty());
        QCOMPARE(other.cancelled().size(), 5);
        QVERIFY(other.busy());
        QTRY_VERIFY(!other.busy());

        QCOMPARE(logLines(),
                 (QStringList{
                     "Alles abgebrochen: []",
                     R"(Abgebrochen: ["engine-tessro-text", "owner/a", "owner/b", "text"])",
                     R"(Abgebrochen: ["engine-flux", "flux.2-klein-4b"])",
                     "Erneut versucht: engine-tessro-text",
                     "Erneut versucht: text",
                     "Erneut versucht: owner/a",
                     R"(Abgebrochen: ["nichts"])",
                     QStringLiteral(R"(Alles abgebrochen: ["%1", "%2", "%3", "owner/e", "owner/f"])")
                         .arg(omniVoice, parakeet, whisper),
                 }));
    }

    // Rows: engines first, models by size; states from the operations' records.
    void rowsOrderAndStates()
    {
        TestEnv env;
        FakeSetup fake;
        fake.installedEngines = {"mlx-audio"};
        SetupRunner runner(fake.operations());
        runner.setEngineChosen("tessro-text", true);
        runner.setEngineChosen("mlx-audio", true);
        runner.setModelChosen("text-model", true);
        runner.setModelChosen(omniVoice, true);
        runner.setModelChosen(whisper, true);
        runner.appendExtra({"owner/half", "Halb", 0.5});
        runner.appendExtra({"owner/here", "Hier", 1.0});
        fake.downloaded = {whisper};
        fake.textModels = {"owner/here"};
        // Before the start: what is here gets no row.
        QList<SetupRunner::Item> rows = runner.items();
        QCOMPARE(rowIds(rows), (QStringList{"engine-tessro-text", "owner/half", omniVoice, "text"}));
        QCOMPARE(rows[0].title, QStringLiteral("Tessro Text"));
        QCOMPARE(rows[0].detail, QStringLiteral("Engine – ein Programm, das Modelle ausführt"));
        QCOMPARE(rows[0].size, QString());
        QCOMPARE(rows[2].detail, QStringLiteral("Sprache generieren"));
        QCOMPARE(rows[2].size, QStringLiteral("2,0 GB"));
        QCOMPARE(rows[3].title, QStringLiteral("Qwen Text"));
        QCOMPARE(rows[3].detail, QStringLiteral("Text generieren, Bild erkennen"));
        QCOMPARE(rows[3].size, QStringLiteral("4,5 GB"));
        QCOMPARE(rows[3].occasions, (QList<Occasion>{Occasion::text, Occasion::vision}));
        QCOMPARE(rows[1].detail, QStringLiteral("Text generieren"));

        // After the start: present models show done, the engines stay as fixed.
        runner.setStartedEngines(runner.chosenEngines());
        runner.setStartedText(runner.textModelChosen());
        runner.setStarted(true);
        rows = runner.items();
        QCOMPARE(rowIds(rows), (QStringList{"engine-tessro-text", "owner/half", "owner/here", whisper, omniVoice, "text"}));
        QCOMPARE(rows[2].state.kind, State::done);
        QCOMPARE(rows[3].state.kind, State::done);

        fake.activity.insert("tessro-text", {0.25, "lädt"});
        fake.errors.insert(omniVoice, "kaputt");
        fake.textStatus = SetupTools::ItemStatus::working(0.5, "Qwen Text wird geladen …");
        rows = runner.items();
        QCOMPARE(rows[0].state.kind, State::working);
        QCOMPARE(rows[0].state.text, QStringLiteral("lädt"));
        QCOMPARE(rows[0].state.progress, std::optional<double>(0.25));
        QCOMPARE(rows[4].state.kind, State::failed);
        QCOMPARE(rows[4].state.text, QStringLiteral("kaputt"));
        QCOMPARE(rows[5].state.kind, State::working);
        QCOMPARE(rows[5].state.progress, std::optional<double>(0.5));

        // A cancelled engine installed meanwhile shows done; a text model
        // whose status says installed but that is gone shows cancelled.
        runner.cancel("engine-tessro-text");
        QCOMPARE(row(runner, "engine-tessro-text")->state.kind, State::cancelled);
        fake.installedEngines.insert("tessro-text");
        QCOMPARE(row(runner, "engine-tessro-text")->state.kind, State::done);
        fake.textStatus = SetupTools::ItemStatus::installed();
        QCOMPARE(row(runner, "text")->state.kind, State::cancelled);
        fake.textModels.insert(fake.plan.textRepo);
        QCOMPARE(row(runner, "text")->state.kind, State::done);
    }

    // The overall progress weighs model rows by size; without sizes it counts
    // open rows; the pending row passes over failed and cancelled ones.
    void progressAndPendingRow()
    {
        TestEnv env;
        FakeSetup fake;
        fake.installedEngines = {"tessro-text"};
        SetupRunner runner(fake.operations());
        runner.setModelChosen("text-model", true);
        fake.plan.textModelGB = 1;
        runner.appendExtra({"owner/done", "Fertig", 4});
        runner.appendExtra({"owner/half", "Halb", 4});
        runner.appendExtra({"owner/open", "Offen", 2});
        runner.appendExtra({"owner/gone", "Weg", 3});
        runner.setStartedText(true);
        runner.setStarted(true);
        QVERIFY(!runner.overallProgress());
        QCOMPARE(runner.pendingItem(Occasion::text)->id, QStringLiteral("text"));
        runner.start();
        QVERIFY(runner.busy());
        fake.textModels.insert("owner/done");
        fake.activity.insert("owner/half", {0.5, "lädt"});
        fake.textStatus = SetupTools::ItemStatus::failed("kaputt");
        runner.cancel("owner/gone");
        auto progress = runner.overallProgress();
        QVERIFY(progress);
        QCOMPARE(progress->open, 2);
        QCOMPARE(progress->fraction, (4 + 2 + 0) / 14.0);
        // The text row (1 GB, failed) comes first; the next open text row is
        // the pending 2 GB one, before the cancelled and the half-loaded ones.
        QCOMPARE(runner.pendingItem(Occasion::text)->id, QStringLiteral("owner/open"));
        QCOMPARE(runner.pendingItem(Occasion::vision), std::nullopt);
        QCOMPARE(runner.pendingItem(Occasion::image), std::nullopt);

        // Rows of 4 GB done, 4 GB working at 0.5 and 2 GB pending: 0.6 with 2 open.
        FakeSetup plain;
        plain.installedEngines = {"tessro-text"};
        SetupRunner three(plain.operations());
        three.appendExtra({"a/done", "A", 4});
        three.appendExtra({"a/half", "B", 4});
        three.appendExtra({"a/open", "C", 2});
        three.setStarted(true);
        three.start();
        plain.textModels.insert("a/done");
        plain.activity.insert("a/half", {0.5, "lädt"});
        progress = three.overallProgress();
        QVERIFY(progress);
        QCOMPARE(progress->open, 2);
        QCOMPARE(progress->fraction, 0.6);

        // Only engine rows: fraction 0, open = the open engine rows.
        FakeSetup engines;
        SetupRunner only(engines.operations());
        only.setEngineChosen("flux", true);
        only.setEngineChosen("mlx-audio", true);
        only.setStartedEngines(only.chosenEngines());
        only.setStarted(true);
        only.queueEngines();
        engines.installedEngines.insert("flux");
        progress = only.overallProgress();
        QVERIFY(progress);
        QCOMPARE(progress->open, 1);
        QCOMPARE(progress->fraction, 0.0);
        QCOMPARE(only.pendingItem(Occasion::image), std::nullopt);
    }

    // On a system where the built-in text engine, FLUX and the audio service
    // cannot run, nothing of theirs is pre-ticked, chosen, queued or counted
    // as work; what is installed anyway still counts; ACE-Step can be chosen.
    void nothingThatCannotRunHere()
    {
        TestEnv env;
        FakeSetup fake;
        fake.plan.image = true;
        fake.plan.music = true;
        SetupRunner::Operations ops = fake.operations();
        ops.runsHere = [](EngineKind kind) { return EngineKinds::runsHere(kind); };
        fake.plan.textModel = QStringLiteral("qwen/qwen3-4b");
        fake.plan.textModelGB = 2.3;
        SetupRunner runner(ops);
        runner.prepare();
        // Nothing found for text: Ollama takes the built-in engine's place,
        // ticked with the plan's model under its name there.
        QCOMPARE(runner.engineChoice(), QSet<QString>{"ollama"});
        QCOMPARE(runner.modelChoice(), QSet<QString>{"text-model"});
        QVERIFY(runner.recommendedModels().isEmpty());
        QCOMPARE(runner.textEngine()->id, QStringLiteral("ollama"));
        QCOMPARE(runner.textModelName(), QStringLiteral("qwen3:4b"));
        QCOMPARE(runner.textModelGB(), 2.5);
        QVERIFY(runner.textModelChosen());
        for (const char *id : {"tessro-text", "flux", "mlx-audio"}) {
            runner.setEngineChosen(id, true);
            QVERIFY2(!runner.isEngineChosen(id), id);
        }
        // ACE-Step ticked brings its music model, unticked takes it away.
        runner.setEngineChosen("ace-step", true);
        QVERIFY(runner.isEngineChosen("ace-step"));
        QCOMPARE(runner.chosenEngines().size(), 2);
        QCOMPARE(rowIds(runner.items()).filter("acestep"), QStringList{"acestep-v15-turbo"});
        runner.setEngineChosen("ace-step", false);
        QVERIFY(!runner.isModelChosen("acestep-v15-turbo"));
        runner.setEngineChosen("ace-step", true);
        QVERIFY(runner.isModelChosen("acestep-v15-turbo"));
        // The text model is loaded after Ollama's install.
        fake.instant = true;
        runner.queueEngines();
        runner.start();
        QTRY_VERIFY(fake.calls.contains("text"));
        QVERIFY(fake.calls.contains("install ollama"));
        QVERIFY(fake.calls.indexOf("install ollama") < fake.calls.indexOf("text"));
        QTRY_VERIFY(fake.calls.contains("catalogue acestep-v15-turbo"));
        QVERIFY(fake.calls.indexOf("install ace-step") < fake.calls.indexOf("catalogue acestep-v15-turbo"));
        QTRY_VERIFY(!runner.busy());

        // An Ollama found answering with a model of its own: nothing to install,
        // the plan's model offered but not ticked; LM Studio is used alike.
        for (const char *kind : {"ollama", "lmstudio"}) {
            FakeSetup found;
            found.plan.textModel = QStringLiteral("qwen/qwen3-4b");
            found.reachable.insert(kind, true);
            found.models.insert(kind, {QStringLiteral("llama3.2:1b")});
            SetupRunner::Operations foundOps = found.operations();
            foundOps.runsHere = ops.runsHere;
            SetupRunner answering(foundOps);
            answering.prepare();
            QVERIFY2(answering.engineChoice().isEmpty(), kind);
            QVERIFY2(answering.modelChoice().isEmpty(), kind);
            QCOMPARE(answering.textEngine()->id, QString::fromLatin1(kind));
            QVERIFY(!answering.textModelPresent());
            found.models.insert(kind, {QStringLiteral("llama3.2:1b"), answering.textModelName()});
            QVERIFY2(answering.textModelPresent(), kind);
        }

        FakeSetup present;
        present.installedEngines = {"tessro-text"};
        SetupRunner::Operations presentOps = present.operations();
        presentOps.runsHere = ops.runsHere;
        SetupRunner other(presentOps);
        QVERIFY(other.willHaveEngine(EngineKind::tessroText));
        other.prepare();
        QVERIFY(other.modelChoice().contains("text-model"));
    }

    // Where the built-in text engine cannot run, the preselection ticks Ollama
    // and the plan's model while no text engine is found. A text engine found
    // after that (an Ollama started by hand that answered late, LM Studio)
    // unticks them as the preselection would not have ticked them: nothing is
    // installed again; the plan's model stays ticked for a found engine without
    // models. What the user ticked himself stays.
    void preselectionFollowsWhatIsFoundLater_data()
    {
        QTest::addColumn<QString>("found");
        QTest::addColumn<QStringList>("itsModels");
        QTest::addColumn<bool>("userTicked");
        QTest::addColumn<QSet<QString>>("engines");
        QTest::addColumn<bool>("textModel");
        QTest::addColumn<QStringList>("installs");
        const QStringList own{QStringLiteral("llama3.2:1b")};
        QTest::newRow("Ollama with a model") << "ollama" << own << false << QSet<QString>() << false << QStringList();
        QTest::newRow("Ollama without models") << "ollama" << QStringList() << false << QSet<QString>() << true
                                               << QStringList{"text", "refreshAll"};
        QTest::newRow("LM Studio with a model") << "lmstudio" << own << false << QSet<QString>() << false << QStringList();
        QTest::newRow("ticked by the user") << "ollama" << own << true << QSet<QString>{"ollama"} << true
                                            << QStringList{"install ollama", "text", "refreshAll"};
        QTest::newRow("nothing found") << "" << QStringList() << false << QSet<QString>{"ollama"} << true
                                       << QStringList{"install ollama", "text", "refreshAll"};
    }
    void preselectionFollowsWhatIsFoundLater()
    {
        QFETCH(QString, found);
        QFETCH(QStringList, itsModels);
        QFETCH(bool, userTicked);
        QFETCH(QSet<QString>, engines);
        QFETCH(bool, textModel);
        QFETCH(QStringList, installs);
        TestEnv env;
        FakeSetup fake;
        fake.plan.textModel = QStringLiteral("qwen/qwen3-4b");
        fake.instant = true;
        SetupRunner::Operations ops = fake.operations();
        ops.runsHere = [](EngineKind kind) { return EngineKinds::runsHere(kind); };
        SetupRunner runner(ops);
        runner.prepare();
        QCOMPARE(runner.engineChoice(), QSet<QString>{"ollama"});
        QVERIFY(runner.textModelChosen());
        if (userTicked) {
            runner.setEngineChosen("ollama", true);
            runner.setModelChosen("text-model", true);
        }
        // It answers now, at the watch's next round.
        QSignalSpy changes(&runner, &SetupRunner::changed);
        if (!found.isEmpty()) {
            fake.reachable.insert(found, true);
            fake.models.insert(found, itsModels);
        }
        runner.followFound();
        QCOMPARE(runner.engineChoice(), engines);
        QCOMPARE(runner.textModelChosen(), textModel);
        QCOMPARE(changes.isEmpty(), engines.contains("ollama") && textModel);
        QCOMPARE(runner.hasWork(), !installs.isEmpty());
        runner.queueEngines();
        runner.start();
        QTRY_VERIFY(!runner.busy());
        QCOMPARE(fake.calls, installs);
    }

    // The runner made with the real pieces follows engine control: an Ollama
    // that answers only after the preselection is not installed.
    void preselectionFollowsEngineControl()
    {
        TestEnv env;
        ControlPieces pieces;
        EngineControl &control = pieces.control;
        control.setRefresher([](EngineControl *, Engine) -> QCoro::Task<void> { co_return; });
        SetupManager setup{&control};
        SetupRunner runner(&setup, &control);
        if (EngineKinds::runsHere(EngineKind::tessroText))
            QSKIP("the built-in text engine runs here: Ollama is not preselected");
        runner.prepare();
        QVERIFY(runner.isEngineChosen("ollama"));
        control.setReachability(QStringLiteral("ollama"), true, {QStringLiteral("llama3.2:1b")});
        QVERIFY(!runner.isEngineChosen("ollama"));
        QVERIFY(runner.chosenEngines().isEmpty());
        QVERIFY(!runner.textModelChosen());
        // Once the installation started, the choice stays as it was.
        SetupRunner started(&setup, &control);
        control.setReachability(QStringLiteral("ollama"), false, {});
        started.prepare();
        QVERIFY(started.isEngineChosen("ollama"));
        started.setStarted(true);
        control.setReachability(QStringLiteral("ollama"), true, {QStringLiteral("llama3.2:1b")});
        QVERIFY(started.isEngineChosen("ollama"));
    }

    // Where the built-in text engine cannot run: an installation whose text
    // has an engine already (a service), or whose user unticked Ollama before
    // the search ended, gets nothing ticked on text's behalf;
    // extra text models go into the text engine by their names there, one
    // after the other and after the plan's model, and a failed load names
    // the engine's reason.
    void textWhereTheBuiltInEngineCannotRun()
    {
        TestEnv env;
        const auto here = [](EngineKind kind) { return EngineKinds::runsHere(kind); };
        {
            FakeSetup served;
            served.plan.textModel = QStringLiteral("qwen/qwen3-4b");
            served.textServed = true;
            SetupRunner::Operations ops = served.operations();
            ops.runsHere = here;
            SetupRunner runner(ops);
            runner.prepare();
            QVERIFY(runner.engineChoice().isEmpty());
            QVERIFY(runner.modelChoice().isEmpty());
            QVERIFY(!runner.hasWork());
        }
        {
            // Ollama unticked while the search still ran: the preselection keeps it so.
            FakeSetup early;
            early.plan.textModel = QStringLiteral("qwen/qwen3-4b");
            SetupRunner::Operations ops = early.operations();
            ops.runsHere = here;
            SetupRunner runner(ops);
            runner.setEngineChosen("ollama", false);
            runner.prepare();
            QVERIFY(runner.engineChoice().isEmpty());
            QVERIFY(!runner.textModelChosen());
            QVERIFY(!runner.hasWork());
        }
        FakeSetup fake;
        fake.plan.textModel = QStringLiteral("qwen/qwen3-4b");
        fake.reachable.insert("ollama", true);
        fake.models.insert("ollama", {QStringLiteral("llama3.2:1b")});
        SetupRunner::Operations ops = fake.operations();
        ops.runsHere = here;
        SetupRunner runner(ops);
        runner.setModelChosen("text-model", true);
        runner.appendExtra({"gemma3:12b", "gemma3:12b", 8.1});
        runner.appendExtra({"qwen3.5:2b", "qwen3.5:2b", 2.7});
        runner.appendExtra({"llama3.2:1b", "llama3.2:1b", 1.3});  // Ollama has it
        QCOMPARE(runner.selectedGB(), 2.5 + 8.1 + 2.7);
        runner.setStarted(true);
        runner.start();
        settle();
        QCOMPARE(fake.calls, QStringList{"text"});
        fake.release("text");
        QTRY_COMPARE(fake.calls.size(), 3);  // text, its refresh, the first extra
        QCOMPARE(fake.calls.last(), QStringLiteral("pull gemma3:12b on ollama"));
        fake.errors.insert("ollama", QStringLiteral("Ollama: Verbindung abgelehnt"));
        fake.release("gemma3:12b");
        QTRY_VERIFY(fake.calls.contains("pull qwen3.5:2b on ollama"));
        QCOMPARE(row(runner, "gemma3:12b")->state.kind, State::failed);
        QCOMPARE(row(runner, "gemma3:12b")->state.text, QStringLiteral("Ollama: Verbindung abgelehnt"));
        fake.models["ollama"].append("qwen3.5:2b");
        fake.release("qwen3.5:2b");
        QTRY_VERIFY(!runner.busy());
        QCOMPARE(row(runner, "qwen3.5:2b")->state.kind, State::done);
        QVERIFY(!fake.calls.contains("pull llama3.2:1b on ollama"));
    }

    // Offline the chosen Ollama fails, and the plan's model that waited for
    // it; "Erneut versuchen" on Ollama installs it and then loads that model
    // again, in that order.
    void retryingAnEngineLoadsTheModelsThatWaitedForIt()
    {
        TestEnv env;
        FakeSetup fake;
        fake.plan.textModel = QStringLiteral("qwen/qwen3-4b");
        SetupRunner::Operations ops = fake.operations();
        ops.runsHere = [](EngineKind kind) { return EngineKinds::runsHere(kind); };
        SetupRunner runner(ops);
        runner.prepare();
        QVERIFY(runner.isEngineChosen("ollama"));
        QVERIFY(runner.textModelChosen());
        runner.setStartedEngines(runner.chosenEngines());
        runner.setStartedText(true);
        runner.setStarted(true);
        runner.queueEngines();
        runner.start();
        settle();
        QCOMPARE(fake.calls, QStringList{"install ollama"});
        fake.errors.insert("ollama", QStringLiteral("Kein Netz."));
        fake.release("ollama");  // ends with nothing installed
        QTRY_VERIFY(fake.isOpen("text"));
        fake.textStatus = SetupTools::ItemStatus::failed(QStringLiteral("Für das Textmodell fehlt Ollama oder LM Studio."));
        fake.release("text");
        QTRY_VERIFY(!runner.busy());
        QCOMPARE(row(runner, "engine-ollama")->state.text, QStringLiteral("Kein Netz."));
        QCOMPARE(row(runner, "text")->state.kind, State::failed);

        fake.calls.clear();
        fake.textStatus.reset();
        fake.installOnRelease = true;
        runner.retry("engine-ollama");
        settle();
        QCOMPARE(fake.calls, QStringList{"install ollama"});  // the model waits for its engine
        QCOMPARE(row(runner, "text")->state.kind, State::pending);
        fake.errors.remove("ollama");
        fake.release("ollama");
        QTRY_VERIFY(fake.isOpen("text"));
        QCOMPARE(fake.calls, (QStringList{"install ollama", "text"}));
        fake.release("text");
        QTRY_VERIFY(!runner.busy());
        QCOMPARE(row(runner, "engine-ollama")->state.kind, State::done);
        QCOMPARE(row(runner, "text")->state.kind, State::done);
        QVERIFY(logLines().contains(QStringLiteral("Erneut versucht: text")));
    }

    // A job that ended without result never reads as waiting, even after a
    // status check cleared its failure: its row shows the failure and no
    // banner keeps "lädt noch" for it; a retry makes it wait again.
    void endedJobIsNotPending()
    {
        TestEnv env;
        FakeSetup fake;
        fake.installedEngines = {"tessro-text"};
        fake.instant = true;
        SetupRunner runner(fake.operations());
        runner.setModelChosen("text-model", true);
        runner.setStartedText(true);
        runner.setStarted(true);
        fake.textStatus = SetupTools::ItemStatus::failed("kaputt");
        runner.start();
        QTRY_VERIFY(!runner.busy());
        fake.textStatus = SetupTools::ItemStatus::missing();  // the next status check
        QCOMPARE(row(runner, "text")->state.kind, State::failed);
        QCOMPARE(row(runner, "text")->state.text, QStringLiteral("kaputt"));
        QCOMPARE(runner.pendingItem(Occasion::text), std::nullopt);

        // An extra model whose job ended with nothing recorded.
        runner.appendExtra({"owner/extra", "Extra", 2});
        runner.start();
        QTRY_VERIFY(!runner.busy());
        QCOMPARE(row(runner, "owner/extra")->state.kind, State::failed);
        QCOMPARE(row(runner, "owner/extra")->state.text, SetupRunner::endedText());

        fake.instant = false;
        runner.retry("text");
        QCOMPARE(row(runner, "text")->state.kind, State::pending);
        QCOMPARE(runner.pendingItem(Occasion::text)->id, QStringLiteral("text"));
        settle();
        fake.releaseAll();
        QTRY_VERIFY(!runner.busy());
    }

    // Once the installation started, engine control's and the setup manager's
    // changes reach the runner's observers.
    void followsLiveProgress()
    {
        TestEnv env;
        SetupManager setup{m_control};
        SetupRunner runner(&setup, m_control);
        QSignalSpy spy(&runner, &SetupRunner::changed);
        m_control->report("follow-test", 0.1, "lädt");
        QCOMPARE(spy.count(), 0);
        runner.setStarted(true);
        spy.clear();
        m_control->report("follow-test", 0.2, "lädt");
        setup.setStatus(SetupManager::Item::python, SetupTools::ItemStatus::installed());
        QCOMPARE(spy.count(), 2);
    }

    // Lists in log lines: quoted items, control characters as blanks.
    void logList_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QStringList() << "[]";
        QTest::newRow("one") << QStringList{"text"} << R"(["text"])";
        QTest::newRow("two") << QStringList{"a", "b"} << R"(["a", "b"])";
        QTest::newRow("control") << QStringList{"a\nb\tc\x1b", QString("x") + QChar(0x2028)} << R"(["a b c ", "x "])";
    }
    void logList()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        QCOMPARE(SetupRunner::logList(items), text);
    }

    // Two threads write at once: no deadlock, every line whole; a line break
    // in a message stays inside its line.
    void setupLogLock()
    {
        TestEnv env;
        const QString filler(200, u'x');
        auto writer = [&filler](QChar tag) {
            for (int i = 0; i < 300; ++i)
                SetupManager::log(QString(tag) + QString::number(i) + u' ' + filler);
        };
        std::thread first(writer, u'A');
        std::thread second(writer, u'B');
        first.join();
        second.join();
        SetupManager::log("zwei\nZeilen\r\nin einer");
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 601);
        static const QRegularExpression whole(QStringLiteral("^[AB]\\d+ x{200}$"));
        for (int i = 0; i < 600; ++i)
            QVERIFY2(whole.match(lines[i]).hasMatch(), qPrintable(lines[i]));
        QCOMPARE(lines.last(), QStringLiteral("zwei Zeilen  in einer"));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestSetupRunner)
} // namespace tst_setuprunner
#include "tst_setuprunner.moc"
