// The Speech and Music pages offscreen on a real store in a temporary data
// folder: the forms to their orders on a fake speech service and text model,
// the stage's waveform, playing, looping and seeking on the fake player, the
// follow-ups, the settings panels with voices and samples; screenshots light
// and dark into the build folder.
#include "AudioFixture.h"
#include "FakeEngineServer.h"
#include "Screenshots.h"
#include "TestFiles.h"
#include "WaitForIdle.h"
#include "core/config/Engine.h"
#include "core/config/Settings.h"
#include "core/engines/music/MusicEngines.h"
#include "core/engines/remote/CloudImages.h"
#include "ui/pages/audio/AudioServiceModel.h"
#include "ui/pages/audio/AudioServiceSection.h"
#include "ui/pages/audio/AudioStage.h"
#include "ui/pages/audio/LengthMenu.h"
#include "ui/pages/audio/LoopToggle.h"
#include "ui/pages/audio/MusicOccasion.h"
#include "ui/pages/audio/MusicOrderModel.h"
#include "ui/pages/audio/MusicOrderView.h"
#include "ui/pages/audio/MusicSettings.h"
#include "ui/pages/audio/NewMusicModel.h"
#include "ui/pages/audio/NewMusicView.h"
#include "ui/pages/audio/NewSpeechView.h"
#include "ui/pages/audio/SpeechOccasion.h"
#include "ui/pages/audio/SpeechOrderModel.h"
#include "ui/pages/audio/SpeechOrderView.h"
#include "ui/pages/audio/SpeechSettings.h"
#include "ui/pages/audio/SpeechSettingsModel.h"
#include "ui/pages/audio/VoiceMenu.h"
#include "ui/pages/audio/VoiceTraitsButton.h"
#include "ui/pages/audio/VoiceTraitsEditor.h"
#include "ui/pages/audio/WaveformView.h"
#include "core/platform/UserDefaults.h"
#include "ui/widgets/EmptyStage.h"
#include "ui/widgets/InputBlock.h"
#include "ui/widgets/RecipeCheck.h"
#include "ui/widgets/PathField.h"
#include "ui/widgets/ProblemLine.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipeOptions.h"
#include "ui/widgets/RecipeRules.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/ResultActions.h"
#include "ui/widgets/StageBar.h"
#include "ui/widgets/SymbolButton.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include "TestPrograms.h"

namespace tst_audioviews {

namespace {

// A short WAV file's bytes.
QByteArray wavBytes(const QString &folder, double seconds)
{
    const QString path = folder + QStringLiteral("/answer.wav");
    writeTestWav(path, std::vector<float>(size_t(seconds * 8000), 0.3f), 1, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    return readFile(path);
}

Engine cloudEngine(const QString &id, const QString &name, const QString &base, Occasion occasion)
{
    Engine engine;
    engine.id = id;
    engine.name = name;
    engine.kind = EngineKind::cloud;
    engine.baseURL = base;
    engine.occasions = QList<Occasion>{occasion};
    return engine;
}

} // namespace

class TestAudioViews : public QObject {
    Q_OBJECT

private slots:
    void init() { RecipeRules::setOptionsExpanded(true); }

    // "Erstellen" on the Speech page: the order is spoken by the remote
    // speech service, plays once by itself, and a wish makes version 2
    // through the text model.
    void speechFormToOrderOnFakeServices()
    {
        AudioFixture f(std::make_shared<RecordingEngines::State>(), CloudImages::remoteClient(&MusicEngines::convertAudio));
        FakeEngineServer speech, writer;
        QVERIFY(speech.listen());
        QVERIFY(writer.listen());
        speech.setAnswer("POST", "/v1/chat/completions",
                         FakeEngineServer::Answer::json(
                             {{"choices",
                               {{{"message",
                                  {{"role", "assistant"},
                                   {"audio", {{"data", wavBytes(f.files.path(), 0.5).toBase64().toStdString()}}}}}}}}}));
        writer.setAnswer("POST", "/v1/chat/completions",
                         FakeEngineServer::Answer::json(
                             {{"choices", {{{"message", {{"role", "assistant"}, {"content", "Guten Morgen, ihr Lieben!"}}}}}}}));
        Settings::saveEngines({cloudEngine("stimme", "Stimme", speech.baseUrl(), Occasion::speech),
                               cloudEngine("schreiber", "Schreiber", writer.baseUrl(), Occasion::text)});
        QList<Role> roles = Settings::roles();
        for (Role &role : roles) {
            if (role.name == QStringLiteral("speech-generate")) {
                role.engine = QStringLiteral("stimme");
                role.model = QStringLiteral("gpt-4o-audio");
            }
            if (role.name == QStringLiteral("text-generate")) {
                role.engine = QStringLiteral("schreiber");
                role.model = QStringLiteral("schreib-1");
            }
        }
        QVERIFY(Settings::saveRoles(roles));

        // The roles' text model and the real recogniser.
        WindowPieces pieces = f.window();
        pieces.audioText = AudioTextService::roleService(&f.control);
        SpeechOccasion page(pieces);
        page.resize(1300, 900);
        page.show();
        QTRY_VERIFY(page.form());
        auto *form = qobject_cast<NewSpeechView *>(page.form());
        QVERIFY(form);
        QVERIFY(!form->discardButton()->isVisible());
        QVERIFY(!form->footer()->primaryButton()->isEnabled());
        QCOMPARE(form->options()->summary(), (QStringList{"anna", "Sprache automatisch"}));
        QTest::keyClicks(form->textBox()->field(), QStringLiteral("  Guten Morgen, liebe Leute. Heute scheint die Sonne."));
        QVERIFY(form->footer()->primaryButton()->isEnabled());
        form->voiceMenu()->choose(QStringLiteral("otto"));
        QCOMPARE(AudioDrafts::speech().voice, "otto");
        Screenshots::shootBoth(&page, QStringLiteral("audio-speech-form"));
        form->footer()->primaryButton()->click();

        QTRY_VERIFY(page.orderView());
        auto *view = qobject_cast<SpeechOrderView *>(page.orderView());
        QVERIFY(view);
        const Job first = f.store->jobs().first();
        QCOMPARE(first.prompt, "Guten Morgen, liebe Leute. Heute scheint die Sonne.");
        QCOMPARE(first.language, "de");
        QCOMPARE(first.voice, "otto");
        QCOMPARE(first.engine, "stimme");
        QCOMPARE(AudioDrafts::speech().text, QString());
        QTRY_VERIFY_WITH_TIMEOUT(f.store->jobs().first().state.isEnded(), 15000);
        QVERIFY2(f.store->jobs().first().state.kind == Job::State::Case::finished,
                 qPrintable(f.store->jobs().first().state.message));
        // The finished file is on the stage and plays once by itself.
        QTRY_VERIFY(view->stage()->waveform());
        QTRY_VERIFY(!FakeAudioPlayback::made.isEmpty() && FakeAudioPlayback::made.last()
                    && FakeAudioPlayback::made.last()->playCount() == 1);
        QCOMPARE(f.workspace.autoplay(), std::nullopt);
        QTRY_COMPARE(view->stage()->lengthLabel()->text(), "0:01");  // 0.5 s rounds away from zero
        QVERIFY(view->stage()->player()->isPlaying());
        QVERIFY(!view->stage()->player()->loops());  // speech never repeats
        QTRY_COMPARE(view->stage()->waveform()->levels().size(), 120);
        // Played to its end it reads as before it played: 0:00, its length, no bar coloured.
        FakeAudioPlayback::now += 1.0;
        view->stage()->player()->tick();
        QVERIFY(!view->stage()->player()->isPlaying());
        QCOMPARE(view->stage()->positionLabel()->text(), "0:00");
        QCOMPARE(view->stage()->lengthLabel()->text(), "0:01");
        QCOMPARE(view->stage()->waveform()->colouredBars(), 0);
        QVERIFY(view->stageBar()->findChild<ResultActions *>()->copyButton());
        QCOMPARE(view->inputBlock()->findChildren<QLabel *>().isEmpty(), false);
        Screenshots::shootBoth(&page, QStringLiteral("audio-speech-order"));

        // A wish: the text model rewrites the text; version 2 is shown.
        QTest::keyClicks(view->wishBox()->field(), QStringLiteral("freundlicher"));
        QCOMPARE(view->footer()->inputs().changes, QStringList{"Wunsch"});
        QVERIFY(view->footer()->primaryButton()->isEnabled());
        QCOMPARE(view->footer()->primaryButton()->text(), "Version 2 erzeugen");
        view->footer()->primaryButton()->click();
        QTRY_COMPARE(f.store->jobs().size(), 2);
        const Job second = f.store->jobs().last();
        QCOMPARE(second.prompt, "Guten Morgen, ihr Lieben!");
        QCOMPARE(second.wish, "freundlicher");
        QCOMPARE(second.voice, "otto");
        QTRY_COMPARE(view->model()->selectedVersion().id, second.id);
        QCOMPARE(writer.requests().size(), 1);
        QVERIFY(QString::fromUtf8(writer.requests().first().body).contains("freundlicher"));
    }

    // The Music page: the caption is prepared, the order waits; its file
    // arrives while the stage is shown and plays once; loop and seek work on
    // the playing file.
    void musicFormToPlayingOrder()
    {
        AudioFixture f;
        f.text->delayMs = 100;
        MusicOccasion page(f.window());
        page.resize(1300, 900);
        page.show();
        QTRY_VERIFY(page.form());
        auto *form = qobject_cast<NewMusicView *>(page.form());
        QCOMPARE(form->options()->summary(), (QStringList{"ACE-Step 1.5 Turbo", "1:00 min", "30 Schritte"}));
        QTest::keyClicks(form->captionBox()->field(), QStringLiteral("ruhige Klaviermusik"));
        form->footer()->primaryButton()->click();
        QTRY_COMPARE(form->stage()->hint()->text(), "Die Beschreibung wird für das Musikmodell übertragen …");
        QVERIFY(!form->footer()->primaryButton()->isEnabled());
        QTRY_VERIFY(page.orderView());
        auto *view = qobject_cast<MusicOrderView *>(page.orderView());
        QVERIFY(view);
        const Job job = f.store->jobs().first();
        QCOMPARE(job.prompt, "ruhige Klaviermusik (prepared)");
        QCOMPARE(job.idea, "ruhige Klaviermusik");
        QTRY_VERIFY(view->stage()->pendingWord());
        QTRY_COMPARE(view->stage()->pendingWord()->text(), "rechnet mit");
        QVERIFY(!view->footer()->primaryButton()->isEnabled());
        QVERIFY(!view->footer()->regenerateButton()->isEnabled());
        QVERIFY(!view->replaceCheck()->isEnabled());

        // The file arrives while the stage is shown.
        f.store->finishJob(job.id, JobOutcome::success(QUrl::fromLocalFile(f.wav("Music/ruhig.wav", 2.0))), true);
        QTRY_VERIFY(view->stage()->waveform());
        QTRY_COMPARE(view->stage()->waveform()->levels().size(), 120);
        QTRY_VERIFY(view->stage()->player()->isPlaying());
        QCOMPARE(FakeAudioPlayback::made.last()->playCount(), 1);
        QTRY_COMPARE(view->stage()->lengthLabel()->text(), "0:02");
        // Loop on: the playing file repeats without a restart.
        QVERIFY(!FakeAudioPlayback::made.last()->loops());
        view->loopToggle()->click();
        QVERIFY(AudioDrafts::loopEnabled());
        QVERIFY(FakeAudioPlayback::made.last()->loops());
        QCOMPARE(view->loopToggle()->toolTip(), "Wiederholt endlos – zum Ausschalten klicken");
        // A click in the middle of the waveform jumps to half the length; half the bars are coloured.
        WaveformView *wave = view->stage()->waveform();
        QTest::mouseClick(wave, Qt::LeftButton, {}, QPoint(wave->width() / 2, wave->height() / 2));
        QVERIFY(qAbs(view->stage()->player()->progress() - 1.0) < 0.02);
        QCOMPARE(wave->colouredBars(), 60);
        QCOMPARE(view->stage()->positionLabel()->text(), "0:01");
        Screenshots::shootBoth(&page, QStringLiteral("audio-music-order"));

        // The recipe: a longer piece makes the main button.
        view->lengthMenu()->choose(QStringLiteral("1:30 min"));
        QCOMPARE(view->footer()->inputs().changes, QStringList{"Länge 1:30 min"});
        QVERIFY(view->footer()->primaryButton()->isEnabled());
        // Another version selected and back: the finished version does not play again.
        view->footer()->primaryButton()->click();
        QTRY_COMPARE(f.store->jobs().size(), 2);
        QCOMPARE(f.store->jobs().last().requestedSeconds, 90.0);
        QTRY_COMPARE(view->model()->selectedVersion().id, f.store->jobs().last().id);
        view->model()->select(job.id);
        QTRY_VERIFY(view->stage()->waveform());
        QVERIFY(waitForIdle());
        QVERIFY(!view->stage()->player()->isPlaying());
        AudioDrafts::setLoop(false);
    }

    // The speech settings: voices with their samples, traits and the default
    // voice; the audio service section; the music settings.
    void settingsPanels()
    {
        AudioFixture f;
        QList<Voice> voices = Settings::voices();
        voices[1].description = QStringLiteral("weiblich, jung");
        Settings::saveVoices(voices);
        f.wav("Voices/anna/reference.wav", 0.2);
        writeFile(VoiceSamples::folder("max") + "/de.wav", "generated");
        writeFile(VoiceSamples::folder("max") + "/reference.txt", "words");

        SpeechSettings settings(f.window());
        bool asked = false;
        settings.setConfirm([&] {
            asked = true;
            return true;
        });
        settings.resize(520, 900);
        settings.show();
        QCOMPARE(settings.rows().size(), 6);
        QCOMPARE(settings.defaultVoicePicker()->currentText(), "anna");
        QCOMPARE(settings.fallbackPicker()->currentText(), "Deutsch");
        QCOMPARE(settings.sampleLanguagePicker()->count(), 27);
        QCOMPARE(settings.rows()[0].play->toolTip(), "Hörprobe abspielen");
        QCOMPARE(settings.rows()[2].play->toolTip(), "Hörprobe erzeugen und abspielen (beim ersten Mal einige Sekunden)");
        VoiceTraitsButton *traits = settings.rows()[1].traits;
        QVERIFY(traits->showsWarning());
        QCOMPARE(traits->text(), "ohne Beschreibung");
        QCOMPARE(traits->toolTip(), "Unbekannt und deshalb wirkungslos: weiblich, jung");
        QCOMPARE(settings.rows()[0].traits->text(), "weiblich, Mittleres Alter, Stimmlage mittel");
        Screenshots::shootBoth(&settings, QStringLiteral("audio-speech-settings"));

        // The editor drops the unknown words at once; a choice rewrites the description.
        traits->openEditor();
        QTRY_VERIFY(traits->editor() && traits->editor()->isVisible());
        QCOMPARE(Settings::voices()[1].description, QString());
        QVERIFY(!QFileInfo::exists(VoiceSamples::folder("max") + "/de.wav"));  // a new description: new samples
        QVERIFY(QFileInfo::exists(VoiceSamples::folder("max") + "/reference.txt"));
        VoiceTraitsEditor *editor = traits->editor();
        editor->genderMenu()->setCurrentIndex(2);
        emit editor->genderMenu()->activated(2);
        editor->whisperToggle()->setChecked(true);
        QCOMPARE(Settings::voices()[1].description, "male, whisper");
        QCOMPARE(editor->descriptionLabel()->text(), "male, whisper");
        editor->close();

        // Adding and removing voices.
        settings.addButton()->click();
        QCOMPARE(settings.rows().size(), 7);
        QCOMPARE(settings.rows().last().name->text(), "neu7");
        QCOMPARE(settings.defaultVoicePicker()->count(), 7);
        QTest::keyClicks(settings.rows().last().name, QStringLiteral("x"));
        QCOMPARE(Settings::voices().last().name, "neu7x");

        // Playing: the own recording plays at once, the playing voice shows "stop".
        settings.rows()[0].play->click();
        QCOMPARE(f.preview.playing(), "anna");
        QCOMPARE(settings.rows()[0].play->symbol(), "stop-circle-fill");
        FakeAudioPlayback::now += 1;  // the sample has ended
    QTRY_COMPARE(settings.rows()[0].play->symbol(), "play-circle");
        // No sample: a job is made; the other voices wait meanwhile.
        settings.rows()[2].play->click();
        QCOMPARE(f.preview.busy(), "lena");
        QVERIFY(settings.rows()[2].busy->isVisible());
        QVERIFY(!settings.rows()[0].play->isEnabled());
        QCOMPARE(f.store->jobs().size(), 1);
        f.store->finishJob(f.store->jobs().first().id, JobOutcome::failure("Der Audiodienst antwortet nicht."), true);
        QTRY_COMPARE(settings.errorLine()->isVisible(), true);
        QVERIFY(settings.rows()[0].play->isEnabled());

        // "Hörproben neu erzeugen …": asked, then the generated samples go; the help follows.
        writeFile(VoiceSamples::folder("lena") + "/de.wav", "generated");
        settings.refresh();
        QCOMPARE(settings.rows()[2].play->toolTip(), "Hörprobe abspielen");
        settings.resetButton()->click();
        QVERIFY(asked);
        QVERIFY(!QFileInfo::exists(VoiceSamples::folder("lena") + "/de.wav"));
        QVERIFY(QFileInfo::exists(VoiceSamples::folder("anna") + "/reference.wav"));
        QCOMPARE(settings.rows()[2].play->toolTip(), "Hörprobe erzeugen und abspielen (beim ersten Mal einige Sekunden)");

        // The audio service cannot run here: its section is the files' place alone, with no
        // state, stop, idle time or service log, not even while a flag says it runs.
        AudioServiceSection *service = settings.serviceSection();
        QCOMPARE(service->title(), "Ablage");
        f.engines->audioRunning = true;
        f.store->refreshAudioRunning();
        service->refresh();
        QVERIFY(!service->stateLabel()->isVisible());
        QVERIFY(!service->stopButton()->isVisible());
        QVERIFY(!service->idlePicker()->isVisible());
        for (const QPushButton *button : service->findChildren<QPushButton *>())
            QVERIFY(button->text() != "Protokoll" || !button->isVisible());
        service->openFolderButton()->click();
        QCOMPARE(f.desktop->opened.size(), 1);

        MusicSettings music(f.store.get());
        music.resize(520, 700);
        music.show();
        // The shipped music occasion is ACE-Step's: the note describes its model.
        QVERIFY(music.findChild<QLabel *>(QStringLiteral("musicNote"))->text().startsWith("ACE-Step 1.5 Turbo: "));
        Screenshots::shootBoth(&music, QStringLiteral("audio-music-settings"));
    }
};

TESSRO_TEST_MAIN(TestAudioViews)
} // namespace tst_audioviews
#include "tst_audioviews.moc"
