#pragma once

#include "FakeEngineServer.h"
#include "VirtualDisplay.h"

#include "core/api/text/TextRequest.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

class TestEnv;

// What the window's tours on two desktops start from: an X display of the
// smallest screen the window supports (1024 × 700) and one of a desktop's
// (1440 × 900), each with a window manager and a tray's panel; a fake that
// answers every route with 404, where Tessro's outside addresses point; and
// a remote OpenAI-compatible service with the given models that answers every
// chat with `reply`. start() belongs in the test's initTestCase, a failure is
// the test's.
class DesktopTour {
public:
    void start(const nlohmann::ordered_json &models, const std::string &reply);

    // The display of "1024x700" or "1440x900".
    VirtualDisplay *display(const QString &size) const;
    // The service's address as an engine's base URL (…/v1).
    QString engineUrl() const;
    // The column "size" with a row for each display, for a test's _data().
    static void sizes();
    // Ollama and LM Studio answer nowhere (their ports point at free ones), for
    // a test's init(); `localTextBack` in its cleanup() takes that back.
    static void localTextNowhere();
    static void localTextBack();

    FakeEngineServer nothing;
    FakeEngineServer engine;

private:
    std::unique_ptr<VirtualDisplay> m_small;
    std::unique_ptr<VirtualDisplay> m_large;
};

// Where a tour leaves its pictures: the build folder's "screenshots/<under>/", made.
QString tourPictures(const QString &under);

// The stored engines list of one remote service "wolke" at `engineUrl`,
// chosen by hand for `occasions`, under the name `name`.
nlohmann::ordered_json wolkeEngines(const QString &engineUrl, const nlohmann::ordered_json &occasions,
                                    const QString &name = QStringLiteral("Wolke"));
// The occasions named in `models` on the service "wolke", each with its model.
void useWolke(const QHash<QString, QString> &models);
// Text, images and speech on the service's usual models.
QHash<QString, QString> wolkeModels();

// A prompt of 1 MiB in words, as a client pastes a document into it: `start`,
// a blank, then `words` again and again.
QString megabyteOfWords(const QString &start, const QString &words);
// The service's answer to a picture: one small PNG (64 × 64) as "b64_json".
FakeEngineServer::Answer madePicture();

// A finished first version of a Text order the user made, two minutes ago, on "wolke".
TextRequest finishedText(const QString &prompt, const QString &answer, const QString &model, double duration);
// The next version of `first`, a minute later, with its own answer.
TextRequest nextVersion(const TextRequest &first, const QString &answer);
// Writes the Text page's history of the data folder.
void writeTextHistory(const TestEnv &env, const QList<TextRequest> &requests);
