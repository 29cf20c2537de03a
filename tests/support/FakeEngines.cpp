/*
 * Points the engine code at the recording fake for one test: the constructor saves six environment
 * variables and sets them to a record file, a behaviour file under the test root and four ports,
 * and the destructor puts the saved values back. The link and install methods place the fake
 * program where the real engines are looked for, the behaviour methods rewrite the behaviour file,
 * and the query methods read the record file back line by line.
 */
#include "FakeEngines.h"

#include "TestEnv.h"
#include "core/config/ModelCatalog.h"
#include "core/installs/MusicInstall.h"
#include "core/platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// The order matches m_old, which the constructor and destructor index by position.
const char *const variables[] = {"TESSRO_FAKE_RECORD", "TESSRO_FAKE_BEHAVIOUR", "TESSRO_FLUX_PORT",
                                 "TESSRO_AUDIO_PORT",  "TESSRO_ACESTEP_PORT",   "TESSRO_TEXT_ENGINE_PORT"};

} // namespace

FakeEngines::FakeEngines(const TestEnv &env)
{
    // A null QByteArray from qgetenv means the variable was unset, which lets the destructor unset
    // it again rather than set it empty.
    for (int i = 0; i < 6; ++i)
        m_old[i] = qgetenv(variables[i]);
    recordPath = env.root() + QStringLiteral("/fake-engines.record");
    behaviourPath = env.root() + QStringLiteral("/fake-engines.behaviour");
    fluxPort = freePort();
    audioPort = freePort();
    acePort = freePort();
    qputenv("TESSRO_FAKE_RECORD", recordPath.toLocal8Bit());
    qputenv("TESSRO_FAKE_BEHAVIOUR", behaviourPath.toLocal8Bit());
    qputenv("TESSRO_FLUX_PORT", QByteArray::number(fluxPort));
    qputenv("TESSRO_AUDIO_PORT", QByteArray::number(audioPort));
    qputenv("TESSRO_ACESTEP_PORT", QByteArray::number(acePort));
    // The text engine port is exported but not kept in a field.
    qputenv("TESSRO_TEXT_ENGINE_PORT", QByteArray::number(freePort()));
    setBehaviour(json::object());
}

FakeEngines::~FakeEngines()
{
    for (int i = 0; i < 6; ++i) {
        if (m_old[i].isNull())
            qunsetenv(variables[i]);
        else
            qputenv(variables[i], m_old[i]);
    }
}

void FakeEngines::link(const QString &place)
{
    QDir().mkpath(QFileInfo(place).absolutePath());
    // QFile::link does not replace an existing file, so whatever is at the place is removed first.
    QFile::remove(place);
    // On failure QVERIFY2 fails the test, naming the place, and returns from this function.
    QVERIFY2(QFile::link(QStringLiteral(TESSRO_FAKE_PROGRAM), place), qPrintable(place));
}

void FakeEngines::installFlux() const { link(fluxExecutablePath()); }

void FakeEngines::installAudio() const { link(DataFolder::python() + QStringLiteral("/bin/python")); }

void FakeEngines::installAceStep() const
{
    const QString bin = MusicInstall::aceStepFolder() + QStringLiteral("/.venv/bin/");
    link(bin + QStringLiteral("python"));
    link(bin + QStringLiteral("acestep-api"));
    link(bin + QStringLiteral("acestep-download"));
}

void FakeEngines::installStableAudio() const
{
    link(MusicInstall::stableAudioWorkFolder() + QStringLiteral("/.venv/bin/python"));
}

void FakeEngines::setBehaviour(const json &behaviour) const
{
    // The JSON is written to a side file and renamed over the real one, so the behaviour file
    // never holds half-written JSON; the old file is removed first because QFile::rename does not
    // overwrite.
    QFile file(behaviourPath + QStringLiteral(".new"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(behaviour.dump()));
    file.close();
    QFile::remove(behaviourPath);
    QVERIFY(QFile::rename(file.fileName(), behaviourPath));
}

void FakeEngines::changeBehaviour(const json &changes) const
{
    QFile file(behaviourPath);
    json behaviour = json::object();
    // Parsing without exceptions gives a discarded value on bad JSON, which the object check turns
    // into an empty start. Example: {"a":1,"b":2} with changes {"a":null,"c":3} becomes
    // {"b":2,"c":3}.
    if (file.open(QIODevice::ReadOnly))
        behaviour = json::parse(file.readAll().toStdString(), nullptr, false);
    if (!behaviour.is_object())
        behaviour = json::object();
    for (const auto &[key, value] : changes.items()) {
        if (value.is_null())
            behaviour.erase(key);
        else
            behaviour[key] = value;
    }
    setBehaviour(behaviour);
}

QList<FakeEngines::json> FakeEngines::events(const QString &role, const QString &event) const
{
    QList<json> found;
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        // Lines that are not JSON objects are skipped; an empty role or event means no filter, and
        // a missing field compares as the empty string.
        const json parsed = json::parse(line.toStdString(), nullptr, false);
        if (!parsed.is_object())
            continue;
        if (!role.isEmpty() && parsed.value("role", std::string()) != role.toStdString())
            continue;
        if (!event.isEmpty() && parsed.value("event", std::string()) != event.toStdString())
            continue;
        found << parsed;
    }
    return found;
}

QList<FakeEngines::json> FakeEngines::requests(const QString &role, const QString &path) const
{
    QList<json> found;
    for (const json &request : events(role, QStringLiteral("request")))
        if (request.value("path", std::string()) == path.toStdString())
            found << request;
    return found;
}

bool FakeEngines::waitForEvents(const QString &role, const QString &event, int count, int timeoutMs) const
{
    // Each poll rereads and parses the whole record file.
    return QTest::qWaitFor([&] { return events(role, event).size() >= count; }, timeoutMs);
}
