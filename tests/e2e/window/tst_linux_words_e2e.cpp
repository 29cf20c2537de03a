// A new Linux user's whole window, read from empty folders and again after a
// remote service was added: every page, side panel and settings popover, each
// occasion's editor, the wizard's steps with the model chooser, the Engines
// page with its add menu, and the factory-reset dialog. None of them names an
// engine that cannot exist on this system, one of its models or folders, the
// other platform, or a graphics unit that gives no reading.
#include "FakeEngineServer.h"
#include "TestEnv.h"
#include "UiScriptRun.h"

#include <QRegularExpression>
#include <QTest>
#include "TestPrograms.h"

namespace tst_linux_words_e2e {

using json = nlohmann::ordered_json;

namespace {

// The engines of the other platform and their models, that platform's words,
// and the dial of a graphics unit without a reading.
const QString notHere = QStringLiteral(
    "nowhere Tessro Text|oMLX|\\bMLX\\b|mlx-audio|mlx-community|FLUX|Flux2|Stable Audio|OmniVoice|Whisper|MiniMax|"
    "Qwen3-TTS|Audiodienst|Python für Ton|gibt es für dieses System nicht|\\bMacs?\\b|macOS|Menüleiste|Apple|"
    "meldet für diese Grafikeinheit");

const QStringList orderPages{QStringLiteral("Text"), QStringLiteral("Bild"), QStringLiteral("Sprache"), QStringLiteral("Musik")};
const QStringList otherPages{QStringLiteral("Auslastung"), QStringLiteral("Anlässe"), QStringLiteral("Generator"),
                             QStringLiteral("Anwendungen"), QStringLiteral("Protokoll"), QStringLiteral("Dienst (Port, Adressen)")};
const QStringList occasions{QStringLiteral("text-generate"),   QStringLiteral("image-generate"),
                            QStringLiteral("image-recognize"), QStringLiteral("speech-generate"),
                            QStringLiteral("speech-recognize"), QStringLiteral("music-generate")};

// Every place of the window, each read once it shows; the Engines page with its
// add menu last.
QStringList everyPlace()
{
    QStringList steps;
    for (const QString &page : orderPages) {
        steps << QStringLiteral("choose ") + page << QStringLiteral("wait 500") << notHere
              << QStringLiteral("click Einstellungen für ") + page << QStringLiteral("find Einstellungsbereich")
              << QStringLiteral("wait 300") << notHere << QStringLiteral("click Einstellungen für ") + page
              << QStringLiteral("gone Einstellungsbereich");
        // The new order's options, with the engine menu the order may choose from.
        if (page != QLatin1String("Text"))
            steps << QStringLiteral("click Optionen") << QStringLiteral("wait 300") << notHere
                  << QStringLiteral("click Optionen");
    }
    // The side panels beside an order page.
    for (const QString &panel : {QStringLiteral("API"), QStringLiteral("Auslastung")})
        steps << QStringLiteral("choose ") + panel + QStringLiteral(" einblenden") << QStringLiteral("wait 500") << notHere;
    steps << QStringLiteral("choose Parameter einblenden");
    for (const QString &page : otherPages)
        steps << QStringLiteral("choose ") + page << QStringLiteral("wait 500") << notHere;
    // Each occasion's editor.
    steps << QStringLiteral("choose Anlässe");
    for (const QString &occasion : occasions)
        steps << QStringLiteral("click ") + occasion << QStringLiteral("find Alle Anlässe") << QStringLiteral("wait 300")
              << notHere << QStringLiteral("click Alle Anlässe") << QStringLiteral("gone Alle Anlässe");
    // The wizard's steps and the model chooser.
    steps << QStringLiteral("choose Einrichtungsassistent …") << QStringLiteral("find Schritte");
    for (const QString &step : {QStringLiteral("Dieser Rechner"), QStringLiteral("Engines"), QStringLiteral("Modelle"),
                                QStringLiteral("Andere Rechner")})
        steps << QStringLiteral("click ") + step << QStringLiteral("wait 300") << notHere;
    const QString chooser = QStringLiteral("Weitere Modelle für diesen Rechner");
    steps << QStringLiteral("click Modelle") << QStringLiteral("click Weitere Modelle …") << QStringLiteral("find ") + chooser
          << QStringLiteral("wait 500") << notHere << QStringLiteral("click Fertig") << QStringLiteral("gone ") + chooser;
    // The factory reset, left without doing anything.
    steps << QStringLiteral("choose Text") << QStringLiteral("choose Auf Werkseinstellungen zurücksetzen …")
          << QStringLiteral("find Zurücksetzen und neu starten") << notHere << QStringLiteral("click Abbrechen")
          << QStringLiteral("gone Zurücksetzen und neu starten");
    steps << QStringLiteral("choose Engines") << QStringLiteral("find Engine hinzufügen") << QStringLiteral("wait 500") << notHere;
    return steps;
}

} // namespace

class TestLinuxWordsE2E : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_nothing.listen());  // every route answers 404
        UiScriptRun::pointOutsideAt(m_nothing.baseUrl());
    }
    void cleanupTestCase() { UiScriptRun::clearOutside(); }

    void freshInstallNamesNothingThatCannotBeHere()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        UiScriptRun::run(env, port, QStringList{QStringLiteral("click Selbst einrichten")} + everyPlace(), 240000);
    }

    // The user skips the wizard and adds a remote service: the occasions it serves
    // follow it, and still nothing names what cannot be here.
    void afterARemoteServiceNothingNamesWhatCannotBeHere()
    {
        FakeEngineServer service;
        QVERIFY(service.listen());
        service.setModels(json::array({{{"id", "gpt-4o-mini"}}}));
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        QStringList steps{QStringLiteral("click Selbst einrichten"), QStringLiteral("choose Engines"),
                          QStringLiteral("find Engine hinzufügen"),
                          QStringLiteral("pick Engine hinzufügen=Dienst mit OpenAI-Schnittstelle (externer Anbieter oder "
                                         "anderer Rechner)"),
                          QStringLiteral("type Name=Dienst"), QStringLiteral("type Adresse=") + service.baseUrl() + QStringLiteral("/v1"),
                          QStringLiteral("click Prüfen"), QStringLiteral("click Hinzufügen"), QStringLiteral("gone Hinzufügen"),
                          QStringLiteral("click Alle Engines"), QStringLiteral("find Engine hinzufügen"),
                          QStringLiteral("choose Anlässe"), QStringLiteral("find gpt-4o-mini")};
        UiScriptRun::run(env, port, steps + everyPlace(), 240000);
    }

    // A music order sent before there is an engine for music is refused at once
    // with the way to get one, and leaves no order: the Musik page and the
    // overview name no model or engine that cannot be here.
    void aMusicOrderWithoutAnEngineNamesNothingThatCannotBeHere()
    {
        TestEnv env;
        const quint16 port = freePort();
        const json clients = json::array(
            {{{"id", "6F1C2A3B-0000-4000-8000-000000000001"}, {"name", "Skript"}, {"key", "tsr_linuxWordsKey0001"}}});
        env.seedSettings({{"server.port", port}, {"server.clients", TestEnv::jsonListValue(clients)}});
        HttpExchange answer;
        const auto order = [&] {
            answer = httpRequest(port, "POST", "/music/generate", R"({"prompt": "Walzer"})",
                                 {{"Authorization", "Bearer tsr_linuxWordsKey0001"}, {"Content-Type", "application/json"}});
        };
        UiScriptRun::run(env, port,
                         {QStringLiteral("click Selbst einrichten"), QStringLiteral("wait 2000"), QStringLiteral("choose Musik"),
                          QStringLiteral("wait 500"), QStringLiteral("missing Walzer"),
                          QStringLiteral("nowhere MiniMax|mlx-community|Music3"), notHere, QStringLiteral("choose Text"),
                          QStringLiteral("click Übersicht"), QStringLiteral("wait 500"), notHere},
                         120000, order);
        QCOMPARE(answer.status, 503);
        const QString said = QString::fromUtf8(answer.body);
        QVERIFY2(said.contains(QStringLiteral("Für Musik gibt es hier noch keine Engine.")), qPrintable(said));
        QVERIFY2(!said.contains(QRegularExpression(QStringLiteral("mlx|MiniMax|gibt es für dieses System nicht"),
                                                   QRegularExpression::CaseInsensitiveOption)),
                 qPrintable(said));
    }

private:
    FakeEngineServer m_nothing;
};

TESSRO_TEST_MAIN(TestLinuxWordsE2E)
} // namespace tst_linux_words_e2e
#include "tst_linux_words_e2e.moc"
