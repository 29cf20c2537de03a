/*
 * Checks the settings store UserDefaults against its JSON file, with a fresh TestEnv in each test:
 * typed values read back from disk, missing keys told apart from zero and false, seeded files and
 * outside edits picked up, and broken or unwritable files handled. UserDefaults is reached only
 * through static calls and keeps what it read between calls, so reload() forces a fresh read and
 * noticeChanges() or a pass of the event loop lets it see edits made by others.
 * UserDefaultsChanges reports changed keys from the event loop, both through one shared signal and
 * to watchers tied to a context object.
 */
#include "FileClock.h"
#include "TestEnv.h"
#include "core/platform/DataFolder.h"
#include "core/platform/UserDefaults.h"
#include "core/platform/UserDefaultsChanges.h"

#include <QSignalSpy>

#include <QDir>
#include <QFile>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_userdefaults {

class TestUserDefaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void valuesSurviveARoundTripThroughTheFile_data();
    void valuesSurviveARoundTripThroughTheFile();
    void missingDiffersFromZeroAndFalse();
    void seededFileIsRead();
    void writesOfOthersAreSeenByTheNextRead();
    void changesAreToldByKey();
    void unreadableFileIsSetAsideNotOverwritten();
    void dataFolderFollowsXdg();
    void unwritableSettingsAreSaidAndNotKept_data();
    void unwritableSettingsAreSaidAndNotKept();
};

// Each row gives a value and the metatype id it must come back as. QVariant can compare numbers of
// different types by value, so the type is checked on its own to catch, say, a qint64 that returns
// as a double.
void TestUserDefaults::valuesSurviveARoundTripThroughTheFile_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("type");
    QTest::newRow("bool") << QVariant(true) << int(QMetaType::Bool);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so this row fails if the
    // integer passes through a double on its way to the file and back.
    QTest::newRow("integer") << QVariant(qint64(9007199254740993LL)) << int(QMetaType::LongLong);
    QTest::newRow("negative") << QVariant(qint64(-42)) << int(QMetaType::LongLong);
    QTest::newRow("double") << QVariant(2.5) << int(QMetaType::Double);
    QTest::newRow("string") << QVariant(QStringLiteral("Grüße \"da\"")) << int(QMetaType::QString);
    // The length of 8 is given because the literal contains a NUL byte, and without it QByteArray
    // would stop at the first byte.
    QTest::newRow("data") << QVariant(QByteArray("\x00\x01[1,2]\xff", 8)) << int(QMetaType::QByteArray);
    // The trailing 500 milliseconds check that the fraction of a second survives the file.
    QTest::newRow("date") << QVariant(QDateTime::fromMSecsSinceEpoch(978307200500LL, Qt::UTC))
                          << int(QMetaType::QDateTime);
    QTest::newRow("list") << QVariant(QVariantList{qint64(1), QStringLiteral("b"), false})
                          << int(QMetaType::QVariantList);
    QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("a"), qint64(1)}, {QStringLiteral("b"), QStringLiteral("x")}})
                         << int(QMetaType::QVariantMap);
}

void TestUserDefaults::valuesSurviveARoundTripThroughTheFile()
{
    QFETCH(QVariant, value);
    QFETCH(int, type);
    // The TestEnv gives each run its own settings file, so rows do not see each other's keys.
    TestEnv env;
    UserDefaults::set(QStringLiteral("some.key"), value);
    UserDefaults::reload();  // read back from disk, not from memory
    const QVariant back = UserDefaults::object(QStringLiteral("some.key"));
    // Run before the value comparison, so a value of the wrong type is reported as a type
    // mismatch.
    QCOMPARE(back.metaType().id(), type);
    QCOMPARE(back, value);
}

// integer() and boolValue() return std::optional, so an absent key gives nullopt while a stored 0
// or false gives a value that holds 0 or false.
void TestUserDefaults::missingDiffersFromZeroAndFalse()
{
    TestEnv env;
    QVERIFY(!UserDefaults::contains(QStringLiteral("n")));
    QCOMPARE(UserDefaults::integer(QStringLiteral("n")), std::nullopt);
    // Both keys hold falsy values, and both must survive the reload as present keys.
    UserDefaults::set(QStringLiteral("n"), qint64(0));
    UserDefaults::set(QStringLiteral("b"), false);
    UserDefaults::reload();
    QCOMPARE(UserDefaults::integer(QStringLiteral("n")), std::optional<qint64>(0));
    QCOMPARE(UserDefaults::boolValue(QStringLiteral("b")), std::optional<bool>(false));
    // The removal shows at once, with no reload between it and the check.
    UserDefaults::remove(QStringLiteral("n"));
    QVERIFY(!UserDefaults::contains(QStringLiteral("n")));
}

void TestUserDefaults::seededFileIsRead()
{
    TestEnv env;
    // The clients list is stored through jsonListValue, and data() hands it back as the compact
    // JSON text of that list.
    env.seedSettings({{"server.port", 4321},
                      {"server.clients", TestEnv::jsonListValue(nlohmann::ordered_json::array({{{"name", "a"}}}))},
                      {"when", {{"$date", 10.0}}}});
    QCOMPARE(UserDefaults::integerOr(QStringLiteral("server.port")), 4321);
    const auto data = UserDefaults::data(QStringLiteral("server.clients"));
    QVERIFY(data);
    QCOMPARE(*data, QByteArray(R"([{"name":"a"}])"));
    // An object of the form {"$date": number} in the file is read back as a QDateTime.
    QCOMPARE(UserDefaults::date(QStringLiteral("when"))->toMSecsSinceEpoch(), 978307210000LL);
    // Writing keeps the other keys and the file stays one JSON object keyed as stored.
    UserDefaults::set(QStringLiteral("ui.page"), QStringLiteral("text"));
    QFile file(env.settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is parsed directly rather than through UserDefaults, so the check covers what is on
    // disk and not what is in memory.
    const auto doc = nlohmann::ordered_json::parse(file.readAll().toStdString());
    QCOMPARE(doc["server.port"].get<int>(), 4321);
    QCOMPARE(doc["ui.page"].get<std::string>(), std::string("text"));
}

void TestUserDefaults::writesOfOthersAreSeenByTheNextRead()
{
    TestEnv env;
    env.seedSettings({{"server.port", 1111}});
    QCOMPARE(UserDefaults::integerOr(QStringLiteral("server.port")), 1111);
    QCOMPARE(UserDefaults::integerOr(QStringLiteral("server.port")), 1111);  // unchanged file: no re-read needed
    // Another writer replaces the file, then changes it in place.
    {
        // The new text goes to a side file that is then renamed over the settings file, so the
        // path ends up naming a different file rather than the old one rewritten.
        QFile next(env.settingsFile() + QStringLiteral(".new"));
        QVERIFY(next.open(QIODevice::WriteOnly));
        next.write(R"({"server.port": 2222})");
        next.close();
        QFile::remove(env.settingsFile());
        QVERIFY(QFile::rename(next.fileName(), env.settingsFile()));
    }
    // The main thread looks at the file again once the system's notice of
    // the change was read: by the event loop …
    QCoreApplication::processEvents();
    QCOMPARE(UserDefaults::integerOr(QStringLiteral("server.port")), 2222);
    // The in-place write that follows must carry a later time stamp than the rename before it, or
    // it could pass for the file already read.
    waitPastTimeStamp(env.settingsFile());
    QFile file(env.settingsFile());
    // Truncating and rewriting keeps the same file at the same path, unlike the rename above.
    QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    file.write(R"({"server.port": 3333, "extra": true})");
    file.close();
    // … or by the server before it hands on a request.
    UserDefaults::noticeChanges();
    QCOMPARE(UserDefaults::integerOr(QStringLiteral("server.port")), 3333);
    // A folder removed and made again is watched again.
    const QString folder = env.configHome() + QStringLiteral("/Tessro");
    // Removing the whole folder also removes the file, and the event loop pass lets that removal
    // be noticed.
    QVERIFY(QDir(folder).removeRecursively());
    QCoreApplication::processEvents();
    QVERIFY(QDir().mkpath(folder));
    UserDefaults::noticeChanges();
    // With the folder made again but no file in it, the key is missing, so the given default of 0
    // is returned.
    QCOMPARE(UserDefaults::integerOr(QStringLiteral("server.port"), 0), 0);
    QFile again(env.settingsFile());
    QVERIFY(again.open(QIODevice::WriteOnly));
    again.write(R"({"server.port": 5555})");
    again.close();
    // Only after this call does the file written into the new folder count, which shows that the
    // folder is watched again.
    UserDefaults::noticeChanges();
    QCOMPARE(UserDefaults::integerOr(QStringLiteral("server.port")), 5555);
    // Our own write is read back at once.
    UserDefaults::set(QStringLiteral("server.port"), 4444);
    QCOMPARE(UserDefaults::integerOr(QStringLiteral("server.port")), 4444);
}

void TestUserDefaults::changesAreToldByKey()
{
    TestEnv env;
    env.seedSettings({{"server.port", 1111}, {"ui.page", "text"}});
    QCoreApplication::processEvents();
    // The spy sees every key reported through the shared object, while the watcher below is called
    // only for ui.page.
    QSignalSpy spy(&UserDefaultsChanges::shared(), &UserDefaultsChanges::changed);
    int watched = 0;
    QObject context;
    UserDefaultsChanges::watch(&context, {QStringLiteral("ui.page")}, [&] { ++watched; });

    // Our own writes are told from the event loop, each key once per pass.
    UserDefaults::set(QStringLiteral("ui.page"), QStringLiteral("roles"));
    UserDefaults::set(QStringLiteral("ui.page"), QStringLiteral("log"));
    UserDefaults::remove(QStringLiteral("log.content"));
    QCOMPARE(spy.size(), 0);  // never from inside the write
    QCoreApplication::processEvents();
    // Three writes give two signals: ui.page was set twice but is reported once, and log.content
    // is reported even though the seeded file never held it.
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).first().toString(), QStringLiteral("ui.page"));
    QCOMPARE(spy.at(1).first().toString(), QStringLiteral("log.content"));
    // Because the two writes to ui.page are merged into one report, the watcher runs once.
    QCOMPARE(watched, 1);
    spy.clear();

    // A change of the file from outside is told for the keys it changed,
    // without anyone reading (the watch looks at the file by itself).
    waitPastTimeStamp(env.settingsFile());
    QFile file(env.settingsFile());
    QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    // Against the previous state, server.port changes and server.apiKey is new, while ui.page
    // stays "log", so only those two keys may be reported and the watcher count must stay at 1.
    file.write(R"({"server.port": 2222, "ui.page": "log", "server.apiKey": "k"})");
    file.close();
    QTRY_VERIFY_WITH_TIMEOUT(spy.size() >= 2, 3000);
    QStringList keys;
    for (const QList<QVariant> &signal : spy)
        keys << signal.first().toString();
    // Sorted because the order of reports for an outside change is not fixed.
    keys.sort();
    QCOMPARE(keys, (QStringList{"server.apiKey", "server.port"}));
    QCOMPARE(watched, 1);

    // Context gone: nothing more is called.
    QObject *gone = new QObject;
    int late = 0;
    UserDefaultsChanges::watch(gone, {QStringLiteral("ui.page")}, [&] { ++late; });
    // The context is deleted before any change happens, so its callback must never run.
    delete gone;
    UserDefaults::set(QStringLiteral("ui.page"), QStringLiteral("apps"));
    // The first watcher still counts the change, which shows the change was delivered while the
    // deleted context's callback stayed silent.
    QTRY_COMPARE(watched, 2);
    QCOMPARE(late, 0);
}

void TestUserDefaults::unreadableFileIsSetAsideNotOverwritten()
{
    TestEnv env;
    QDir().mkpath(env.configHome() + QStringLiteral("/Tessro"));
    QFile file(env.settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    file.close();
    // Text that is not JSON reads as an empty store, not as an error that stops the test.
    UserDefaults::reload();
    QVERIFY(!UserDefaults::contains(QStringLiteral("x")));
    UserDefaults::set(QStringLiteral("x"), true);
    const QStringList aside = QDir(env.configHome() + QStringLiteral("/Tessro"))
                                  .entryList({QStringLiteral("Tessro.json.unreadable-*")});
    // Once the write has gone through, the broken text exists in exactly one copy under the
    // unreadable-* pattern, and the write did not simply replace it.
    QCOMPARE(aside.size(), 1);
    QFile kept(env.configHome() + QStringLiteral("/Tessro/") + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{ not json"));

    // Broken twice (and a third time) within a second: every copy is kept
    // under a name of its own.
    for (const QByteArray &broken : {QByteArray("[second"), QByteArray("third]")}) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
        file.close();
        UserDefaults::reload();
        QVERIFY(!UserDefaults::contains(QStringLiteral("x")));
    }
    // Names can share a time part, so the copies are checked by content, not by the order of their
    // names.
    QStringList all = QDir(env.configHome() + QStringLiteral("/Tessro"))
                          .entryList({QStringLiteral("Tessro.json.unreadable-*")}, QDir::Files, QDir::Name);
    QCOMPARE(all.size(), 3);
    QByteArrayList contents;
    for (const QString &name : all) {
        QFile f(env.configHome() + QStringLiteral("/Tessro/") + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        contents << f.readAll();
    }
    // Plain byte order puts '[' before 't' before '{', which gives the order of the expected list.
    std::sort(contents.begin(), contents.end());
    QCOMPARE(contents, (QByteArrayList{"[second", "third]", "{ not json"}));
}

void TestUserDefaults::dataFolderFollowsXdg()
{
    TestEnv env;
    // All three folders follow the data folder set by TestEnv, with Logs and Images directly under
    // it.
    QCOMPARE(DataFolder::root(), env.dataFolder());
    QCOMPARE(DataFolder::logs(), env.dataFolder() + QStringLiteral("/Logs"));
    QCOMPARE(DataFolder::images(), env.dataFolder() + QStringLiteral("/Images"));
}

// Writes that cannot reach the file (root ignores folder permissions, so the
// settings path is made unusable instead) are reported, and the value is not
// read back as if it were stored.
void TestUserDefaults::unwritableSettingsAreSaidAndNotKept_data()
{
    QTest::addColumn<bool>("folderBelowAFile");
    QTest::newRow("settings file is a folder") << false;
    QTest::newRow("settings folder below a file") << true;
}

void TestUserDefaults::unwritableSettingsAreSaidAndNotKept()
{
    QFETCH(bool, folderBelowAFile);
    TestEnv env;
    // This first write succeeds, so the failure below comes from the broken path and not from the
    // setup.
    QVERIFY(UserDefaults::set(QStringLiteral("kept"), 1));
    if (folderBelowAFile) {
        QFile blocker(env.root() + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // No folder can be made below a regular file, so the config path under it cannot be
        // created.
        qputenv("XDG_CONFIG_HOME", (blocker.fileName() + QStringLiteral("/config")).toLocal8Bit());
    } else {
        // A folder of the same name now stands where the settings file was, so the file cannot be
        // opened for writing.
        QVERIFY(QFile::remove(env.settingsFile()));
        QVERIFY(QDir().mkdir(env.settingsFile()));
    }
    // The reload makes UserDefaults use the changed path before the write is tried.
    UserDefaults::reload();
    QVERIFY(!UserDefaults::set(QStringLiteral("key"), QStringLiteral("tsr_neu")));
    // The failed write leaves nothing in memory either, so the key reads as missing.
    QVERIFY(!UserDefaults::contains(QStringLiteral("key")));
    // UserDefaults is static, so the config home is put back and reloaded before the test ends.
    qputenv("XDG_CONFIG_HOME", env.configHome().toLocal8Bit());
    UserDefaults::reload();
}

TESSRO_TEST_GUILESS_MAIN(TestUserDefaults)
} // namespace tst_userdefaults
#include "tst_userdefaults.moc"
