// Every dialog, sheet, alert and popover that quotes what a client, an engine
// or another computer sent, on a desktop's screen (1440 × 900) and on the
// smallest the window supports (1024 × 700), each an X display of its own
// with a window manager and a tray's panel: an image order a client sent
// with a prompt of a megabyte in words, a text call and a text order of a
// megabyte on one line, a remote service that refuses a new picture, another
// computer asking to pair under a long name from a long host name. Each
// question, alert, call detail and settings popover opens at once, lies
// within the screen (a popover within its window, without a blank foot),
// shows its buttons, has the keyboard, quotes the text in a few lines, shows
// every text whole or ending in "…" and closes with Escape.
#include "CompleteSetup.h"
#include "DesktopTour.h"
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"
#include "VirtualDisplay.h"

#include "core/config/Settings.h"
#include "core/platform/UserDefaults.h"
#include "ui/widgets/TextPreview.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include "TestPrograms.h"

namespace tst_dialogs_e2e {

using json = nlohmann::ordered_json;

namespace {

const QByteArray clientKey = "tsr_dialogsE2EKey0001";
// An image prompt of a megabyte in words, a text prompt of a megabyte on one line.
const QString imageStart = QStringLiteral("Ein Leuchtturm im Sturm");
const QString textStart = QStringLiteral("Sturmflut");

QString imagePrompt()
{
    QString prompt;
    prompt.reserve((1 << 20) + 64);
    while (prompt.size() < (1 << 20))
        prompt += imageStart + QStringLiteral(", Wellen über der Mole und Möwen im Wind. ");
    return prompt;
}

QString textPrompt() { return textStart + QString((1 << 20) - textStart.size(), u'x'); }

QByteArray png()
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A user past the first run with a remote service for text, images and speech.
void seedUser(const TestEnv &env, quint16 port, const QString &engineUrl)
{
    env.seedSettings({{"server.port", port},
                      {"ui.openWindowAtLaunch", true},
                      {"ui.page", "image"},
                      {"ui.panel", "none"},
                      {"onboarding.done", true}});
    const json clients = json::array(
        {{{"id", "6F1C2A3B-0000-4000-8000-0000000000D1"}, {"name", "Skript"}, {"key", clientKey.toStdString()}}});
    UserDefaults::set(QStringLiteral("server.clients"), QByteArray::fromStdString(clients.dump()));
    Engine cloud;
    cloud.id = QStringLiteral("wolke");
    cloud.name = QStringLiteral("Wolke");
    cloud.kind = EngineKind::cloud;
    cloud.baseURL = engineUrl;
    cloud.key = QStringLiteral("sk-test");
    cloud.manualOccasions = QList<Occasion>{Occasion::text, Occasion::image, Occasion::speech};
    QVERIFY(Settings::saveEngines(Settings::engines() + QList<Engine>{cloud}));
    useWolke(wolkeModels());
    CompleteSetup::lay();
    // A text order the user made on the Text page from a pasted megabyte on one line.
    writeTextHistory(env, {finishedText(textPrompt(), QStringLiteral("Eine Flut."), QStringLiteral("gpt-4o-mini"), 1.5)});
}

// A keyed POST of the client, waited for with the event loop running (the
// remote service answers from this process).
void post(QNetworkAccessManager &network, quint16 port, const QString &path, const json &body)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + clientKey);
    request.setTransferTimeout(60000);
    QNetworkReply *reply = network.post(request, QByteArray::fromStdString(body.dump()));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 60000);
    QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(QString::fromUtf8(reply->readAll().left(300))));
    reply->deleteLater();
}

// Where the tour leaves its pictures: the build folder's "screenshots/dialogs/<size>/".
QString pictures(const QString &size) { return tourPictures(QStringLiteral("dialogs/") + size); }

// The open dialog (or popover) checked (its texts whole or ending in "…"), pictured, and closed with Escape.
QStringList checkAndEscape(const QString &quote, const QString &picture, const QString &goneName)
{
    return {QStringLiteral("wait 300"), QStringLiteral("onscreen"), QStringLiteral("framed ") + quote,
            QStringLiteral("screen ") + picture, QStringLiteral("readable"), QStringLiteral("press Escape"),
            QStringLiteral("gone ") + goneName};
}

} // namespace

class TestDialogsE2E : public QObject {
    Q_OBJECT

    DesktopTour m_tour;

    VirtualDisplay *display(const QString &size) const { return m_tour.display(size); }

private slots:
    void initTestCase()
    {
        m_tour.start(json::array({{{"id", "gpt-4o-mini"}}, {{"id", "gpt-image-1"}}, {{"id", "tts-1"}}}), "Hi");
    }
    void cleanupTestCase() { UiScriptRun::clearOutside(); }

    void dialogsQuoteWhatComesFromOutside_data() { DesktopTour::sizes(); }
    void dialogsQuoteWhatComesFromOutside()
    {
        QFETCH(QString, size);
        TestEnv env;
        const quint16 port = freePort();
        seedUser(env, port, m_tour.engineUrl());
        // The first picture comes; every later one is refused with a long message of the service.
        const QString longError = QStringLiteral("Das Modell ist überlastet: ") + QString(100000, u'!');
        m_tour.engine.setAnswers("POST", "/v1/images/generations",
                            {FakeEngineServer::Answer::json({{"data", json::array({{{"b64_json", png().toBase64().toStdString()}}})}}),
                             FakeEngineServer::Answer::json({{"error", {{"message", longError.toStdString()}}}}, 400)});
        const QString shots = pictures(size);
        const QString imageName = TextPreview::name(imagePrompt());
        const QString textName = TextPreview::name(textPrompt());
        const QString deleteOrder = QStringLiteral("Auftrag löschen – mit allen Versionen");
        const QString confirm = QStringLiteral("Auftrag und alle Versionen löschen");

        // The image order: its delete question from the header and from the
        // orders column, its settings popover, the alert of a failed new picture.
        QStringList steps{QStringLiteral("choose Bild"), QStringLiteral("click ") + imageName,
                          QStringLiteral("click ") + deleteOrder, QStringLiteral("find ") + confirm};
        steps << checkAndEscape(imageStart, shots + QStringLiteral("image-delete.png"), confirm);
        steps << QStringLiteral("click Auftrag löschen") << QStringLiteral("find ") + confirm;
        steps << checkAndEscape(imageStart, shots + QStringLiteral("image-row-delete.png"), confirm);
        steps << QStringLiteral("click Einstellungen für Bild") << QStringLiteral("find Einstellungsbereich");
        steps << checkAndEscape(QString(), shots + QStringLiteral("image-settings.png"), QStringLiteral("Einstellungsbereich"));
        // A new picture in place of version 1 that the service refuses: the alert names the failure.
        steps << QStringLiteral("choose Parameter einblenden") << QStringLiteral("click Optionen")
              << QStringLiteral("click Version 1 ersetzen") << QStringLiteral("click Neu generieren") << QStringLiteral("find OK");
        steps << checkAndEscape(QStringLiteral("Neu generieren von Version 1 gescheitert"),
                                shots + QStringLiteral("image-failed.png"), QStringLiteral("OK"));
        steps << QStringLiteral("choose Parameter ausblenden");

        // The text order of one endless line: its delete question; the Text
        // and Sprache settings popovers beside a hidden Parameter column.
        // Its prompt wraps the endless line at the edge of its column, every line full, no letter
        // cut, alone and beside the monitor panel.
        steps << QStringLiteral("choose Text") << QStringLiteral("click ") + textName << QStringLiteral("fills ") + textStart
              << QStringLiteral("choose Auslastung einblenden") << QStringLiteral("wait 300")
              << QStringLiteral("screen ") + shots + QStringLiteral("text-monitor.png") << QStringLiteral("fills ") + textStart
              << QStringLiteral("choose Auslastung ausblenden");
        steps << QStringLiteral("click ") + deleteOrder << QStringLiteral("find ") + confirm;
        steps << checkAndEscape(textStart, shots + QStringLiteral("text-delete.png"), confirm);
        for (const QString &page : {QStringLiteral("Text"), QStringLiteral("Sprache")}) {
            steps << QStringLiteral("choose ") + page << QStringLiteral("click Einstellungen für ") + page
                  << QStringLiteral("find Einstellungsbereich");
            steps << checkAndEscape(QString(), shots + page + QStringLiteral("-settings.png"),
                                    QStringLiteral("Einstellungsbereich"));
        }

        // The text call's detail, from Protokoll and from the API panel.
        steps << QStringLiteral("choose Protokoll") << QStringLiteral("find Leeren …") << QStringLiteral("dblclick Protokoll=0")
              << QStringLiteral("find Schließen");
        steps << checkAndEscape(textStart, shots + QStringLiteral("log-detail.png"), QStringLiteral("Schließen"));
        steps << QStringLiteral("choose API einblenden") << QStringLiteral("click Text generieren")
              << QStringLiteral("find Schließen");
        steps << checkAndEscape(textStart, shots + QStringLiteral("api-detail.png"), QStringLiteral("Schließen"));
        steps << QStringLiteral("choose API ausblenden");

        // Another computer asks to pair under a long name from a long host name
        // while the client sends its two calls of a megabyte.
        const QString peer = QString(100, u'p');
        const QString host = QStringLiteral("rechner.") + QString(240, u'h');
        steps = QStringList{QStringLiteral("find Erlauben")}
              + checkAndEscape(peer.left(20), shots + QStringLiteral("pairing.png"), QStringLiteral("Erlauben")) + steps;
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> pairing;
        UiScriptRun::run(env, port, steps, 400000, [&] {
            QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/pair").arg(port)));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            pairing.reset(network.post(
                request, QByteArray::fromStdString(json{{"name", peer.toStdString()}, {"host", host.toStdString()}}.dump())));
            post(network, port, QStringLiteral("/v1/images/generations"),
                 {{"prompt", imagePrompt().toStdString()}, {"size", "256x256"}});
            post(network, port, QStringLiteral("/v1/chat/completions"),
                 {{"model", "text-generate"},
                  {"messages", json::array({{{"role", "user"}, {"content", textPrompt().toStdString()}}})}});
        }, display(size));
    }
};

TESSRO_TEST_MAIN(TestDialogsE2E)
} // namespace tst_dialogs_e2e
#include "tst_dialogs_e2e.moc"
