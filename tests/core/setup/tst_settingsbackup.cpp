// Settings backups as property lists (the codec, writing, reading, restoring
// with the voice samples) and the factory reset's data removal.
#include "core/engines/control/EngineControl.h"
#include "core/platform/DataFolder.h"
#include "core/platform/SetupTools.h"
#include "core/platform/UserDefaults.h"
#include "core/setup/FactoryReset.h"
#include "core/setup/PropertyList.h"
#include "core/setup/SettingsBackup.h"

#include "ChildProcesses.h"
#include "ControlPieces.h"
#include "TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_settingsbackup {

namespace {

// Creates any missing parent folders first, so one call can place a file deep inside the voice or
// data folder. QVERIFY inside a void helper only returns from the helper: a failed open is
// recorded, but the calling test keeps running.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Returns an empty array when the file can't be opened, so a missing file and an empty file
// compare the same. Checks that must tell them apart use QFileInfo::exists as well.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Wraps a fragment in the XML prolog and the plist root element, so each document differs from a
// valid one only in the part under test.
QByteArray plist(const QByteArray &inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + inner + "</plist>\n";
}

// The root dict already carries the expected format identifier, and callers append further
// key/value pairs. For example, backupWith({}) yields a backup with the right format but no
// settings entry.
QByteArray backupWith(const QByteArray &entries)
{
    return plist("<dict><key>format</key><string>de.brennik.Tessro.settings</string>" + entries + "</dict>");
}

// The expected refusal quotes only the name it is given, e.g. "b.plist", never the full path.
QString refusal(const QString &file) { return QStringLiteral("„") + file + QStringLiteral("“ ist keine Sicherung von Tessro."); }

// The Trash of the test's data home.
QString trashed(const QString &name)
{
    // Trashed items land in Trash/files under the generic data location, keeping their names as in
    // the freedesktop Trash layout. The reset tests look here to tell a trashed item from a
    // deleted one.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files/") + name;
}

} // namespace

// QtTest runs init before and cleanup after every private slot, so each test starts with a fresh
// environment, a fresh service and its own defaults.
class TestSettingsBackup : public QObject {
    Q_OBJECT
    std::unique_ptr<ControlPieces> m_service;    // made afresh for each test
    // Points into m_service and is valid only between init and cleanup.
    EngineControl *m_control = nullptr;          // its engine control

private slots:
    // The environment is made before the service, and cleanup tears them down in the reverse
    // order.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_service = std::make_unique<ControlPieces>();
        m_control = &m_service->control;
    }
    // The order is reset by hand: default member destruction would free m_env first, because it is
    // declared last. The raw pointer is cleared before the service it points into is freed.
    void cleanup()
    {
        m_control = nullptr;
        m_service.reset();
        m_env.reset();
    }

    // ---- the property-list codec ----

    void valuesKeepTheirTypes()
    {
        // Whole seconds in UTC, so the value survives a date format that writes seconds and a
        // trailing Z.
        const QDateTime date(QDate(2026, 12, 9), QTime(9, 15, 30), Qt::UTC);
        QVariantMap inner{{"n", QVariant::fromValue<qint64>(-5)}, {"list", QVariantList{true, false, "x"}}};
        // 9007199254740993 is 2^53 + 1, which no double can hold. It comes back exact only if
        // integers stay 64-bit integers all the way through.
        const QVariantMap root{{"big", QVariant::fromValue<qint64>(9007199254740993LL)},
                               {"whole", 2.0},
                               {"half", 0.5},
                               {"text", QStringLiteral("Grüße <&>")},
                               {"bytes", QByteArray("\x00\xff\x10", 3)},
                               {"date", date},
                               {"inner", inner}};
        const QByteArray bytes = PropertyList::encode(root);
        QVERIFY(bytes.contains("<integer>9007199254740993</integer>"));
        // A double stays a real even when it is whole.
        QVERIFY(bytes.contains("<real>2</real>"));
        QVERIFY(bytes.contains("<date>2026-12-09T09:15:30Z</date>"));
        // AP8Q is the base64 of the three bytes 00 FF 10, so a leading zero byte must survive as
        // well.
        QVERIFY(bytes.contains("<data>AP8Q</data>"));
        const QVariantMap back = PropertyList::decode(bytes).toMap();
        // The type is checked as well as the value, because a LongLong that came back as a Double
        // would lose the final 1 of this number.
        QCOMPARE(back.value("big").metaType().id(), QMetaType::LongLong);
        QCOMPARE(back.value("big").toLongLong(), 9007199254740993LL);
        // The real written as <real>2</real> must come back as a Double and not turn into an
        // integer.
        QCOMPARE(back.value("whole").metaType().id(), QMetaType::Double);
        QCOMPARE(back.value("half").toDouble(), 0.5);
        QCOMPARE(back.value("text").toString(), QStringLiteral("Grüße <&>"));
        QCOMPARE(back.value("bytes").toByteArray(), QByteArray("\x00\xff\x10", 3));
        QCOMPARE(back.value("date").toDateTime(), date);
        QCOMPARE(back.value("inner").toMap().value("n").toLongLong(), -5);
        QCOMPARE(back.value("inner").toMap().value("list").toList(), (QVariantList{true, false, "x"}));
    }

    // Each row is a document that decode must reject by throwing PropertyList::Error.
    void badDocumentsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("unknown element") << plist("<dict><key>a</key><float>1</float></dict>");
        QTest::newRow("not well-formed") << QByteArray("<plist><dict>");
        QTest::newRow("key without value") << plist("<dict><key>a</key></dict>");
        QTest::newRow("value without key") << plist("<dict><string>a</string></dict>");
        // The whole text must be a number; a numeric prefix such as 12 is not enough.
        QTest::newRow("integer with text") << plist("<integer>12a</integer>");
        QTest::newRow("date without Z") << plist("<date>2026-12-09T09:15:30</date>");
        QTest::newRow("bad base64") << plist("<data>A*==</data>");
        // The plist element may hold exactly one root value.
        QTest::newRow("two roots") << plist("<string>a</string><string>b</string>");
        QTest::newRow("other root element") << QByteArray("<dict></dict>");
        // These are 513 nested arrays, one more than nestingUpToTheLimitIsRead accepts, so the
        // depth limit lies exactly between 512 and 513.
        QTest::newRow("513 levels") << plist(QByteArray("<array>").repeated(513) + QByteArray("</array>").repeated(513));
    }

    void badDocumentsAreRefused()
    {
        QFETCH(QByteArray, bytes);
        // The row fails if decode returns normally or throws any other type.
        QVERIFY_THROWS_EXCEPTION(PropertyList::Error, PropertyList::decode(bytes));
    }

    void nestingUpToTheLimitIsRead()
    {
        // 512 nested levels are still read, and the outermost array comes back as a QVariantList.
        const QByteArray deep = plist(QByteArray("<array>").repeated(512) + QByteArray("</array>").repeated(512));
        QCOMPARE(PropertyList::decode(deep).metaType().id(), QMetaType::QVariantList);
    }

    // ---- writing ----

    void aBackupHoldsTheSettingsWithoutTheExcludedKeysAndTheVoiceFiles()
    {
        UserDefaults::set("roles", QByteArray(R"([{"a":1},{"b":2}])"));
        UserDefaults::set("engines", QByteArray(R"([1,2,3])"));
        UserDefaults::set("server.clients", QByteArray("kein json"));
        UserDefaults::set("server.port", qint64(1300));
        UserDefaults::set("ui.panel", QStringLiteral("monitor"));
        // The test expects none of these five keys in the saved settings.
        for (const char *key : {"ui.page", "draft.speech.text", "VelmKit.updates.automatic", "NSWindow", "AppleLanguage"})
            UserDefaults::set(QString::fromLatin1(key), QStringLiteral("hier"));
        // This value comes back as the root's "computer" and in the proposed file name.
        UserDefaults::set("instance.name", QStringLiteral("Studio"));
        // The voice folder gets one regular file, two .DS_Store files, a folder link and a file
        // link that both point outside; only the first may be saved.
        writeFile(DataFolder::voices() + "/anna/probe.wav", "RIFF");
        writeFile(DataFolder::voices() + "/.DS_Store", "x");
        writeFile(DataFolder::voices() + "/sub/.DS_Store", "x");
        writeFile(m_env->root() + "/outside/geheim.txt", "geheim");
        QVERIFY(QFile::link(m_env->root() + "/outside", DataFolder::voices() + "/link"));
        QVERIFY(QFile::link(m_env->root() + "/outside/geheim.txt", DataFolder::voices() + "/geheim.wav"));

        const QString path = m_env->root() + "/backup.plist";
        // The creation time is passed in, so "created" and the proposed file name are predictable.
        const QDateTime created(QDate(2026, 12, 9), QTime(23, 30), Qt::UTC);
        SettingsBackup::write(path, created);
        const QVariantMap root = PropertyList::decode(readFile(path)).toMap();
        QCOMPARE(root.value("format").toString(), QStringLiteral("de.brennik.Tessro.settings"));
        QCOMPARE(root.value("formatVersion").toLongLong(), 1);
        QCOMPARE(root.value("computer").toString(), QStringLiteral("Studio"));
        QCOMPARE(root.value("created").toDateTime(), created);
        const QVariantMap settings = root.value("settings").toMap();
        // The keys come out sorted because QVariantMap is ordered. ui.panel is kept while ui.page
        // is dropped, so the exclusion is not a blanket "ui." prefix.
        QCOMPARE(settings.keys(), (QStringList{"engines", "instance.name", "roles", "server.clients", "server.port", "ui.panel"}));
        QCOMPARE(settings.value("server.port").metaType().id(), QMetaType::LongLong);
        QCOMPARE(SettingsBackup::summary(settings), QStringLiteral("2 Anlässe, 3 Engines, 0 Anwendungsschlüssel"));
        // Regular files only: no links, nothing through them, no .DS_Store.
        const QVariantMap voices = root.value("voiceFiles").toMap();
        // Keys are paths relative to the voice folder, written with forward slashes.
        QCOMPARE(voices.keys(), QStringList{"anna/probe.wav"});
        QCOMPARE(voices.value("anna/probe.wav").toByteArray(), QByteArray("RIFF"));

        // The date in the name comes from created, and "Studio" from instance.name.
        QCOMPARE(SettingsBackup::proposedFileName(created), QStringLiteral("Tessro-Einstellungen Studio 2026-12-09.plist"));
        QCOMPARE(SettingsBackup::savedText(settings, "b.plist"),
                 QStringLiteral("2 Anlässe, 3 Engines, 0 Anwendungsschlüssel – in „b.plist“.\n\nNach einer Neuinstallation "
                                "lädst du sie mit „Einstellungen laden …“ (Menü „Tessro“ oder Begrüßung)."));
    }

    // The parent folder "fehlt" is never created, so the write must fail. The error must start
    // with the quoted file name, and no partial file may remain.
    void aFailedWriteLeavesNoFile()
    {
        const QString path = m_env->root() + "/fehlt/backup.plist";
        try {
            SettingsBackup::write(path);
            QFAIL("no error");
        } catch (const SetupTools::SetupError &error) {
            QVERIFY(error.text().startsWith(QStringLiteral("„backup.plist“ lässt sich nicht schreiben")));
        }
        QVERIFY(!QFileInfo::exists(path));
    }

    // ---- reading ----

    void readingRefuses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QString newer = QStringLiteral("Die Sicherung stammt aus einem neueren Tessro. Bitte zuerst Tessro aktualisieren.");
        const QByteArray settings = "<key>settings</key><dict/>";
        // The format string lacks one final letter, so only an exact match is accepted.
        QTest::newRow("format off by one") << plist("<dict><key>format</key><string>de.brennik.Tessro.setting</string>"
                                                    + settings + "</dict>")
                                           << refusal("b.plist");
        QTest::newRow("array root") << plist("<array/>") << refusal("b.plist");
        QTest::newRow("empty dict") << plist("<dict/>") << refusal("b.plist");
        // Even with the right format, a backup needs a settings entry, and it must be a dict (next
        // row); both give the same refusal.
        QTest::newRow("no settings") << backupWith({}) << refusal("b.plist");
        QTest::newRow("settings not a dict") << backupWith("<key>settings</key><string>x</string>") << refusal("b.plist");
        // An element the codec can't read gives the same "not a backup" text, not a separate parse
        // error.
        QTest::newRow("unknown element") << backupWith(settings + "<key>x</key><blob/>") << refusal("b.plist");
        QTest::newRow("no plist") << QByteArray("hallo") << refusal("b.plist");
        // Only a higher version changes the message, and that text names no file.
        QTest::newRow("version 2") << backupWith(settings + "<key>formatVersion</key><integer>2</integer>") << newer;
    }

    void readingRefuses()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // Every row writes to the same name, which is why each expected refusal quotes "b.plist".
        const QString path = m_env->root() + "/b.plist";
        writeFile(path, bytes);
        try {
            SettingsBackup::read(path);
            QFAIL("accepted");
        } catch (const SetupTools::SetupError &error) {
            QCOMPARE(error.text(), message);
        }
    }

    void readingAccepts_data()
    {
        // A version of 1, 0, missing or held as a string is accepted; only the integer 2 in
        // readingRefuses is turned away.
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("1") << QByteArray("<key>formatVersion</key><integer>1</integer>");
        QTest::newRow("0") << QByteArray("<key>formatVersion</key><integer>0</integer>");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("string") << QByteArray("<key>formatVersion</key><string>7</string>");
    }

    void readingAccepts()
    {
        QFETCH(QByteArray, version);
        const QString path = m_env->root() + "/b.plist";
        writeFile(path, backupWith("<key>settings</key><dict/>" + version));
        // read hands back the decoded root map itself, so its format entry can be checked
        // directly.
        QCOMPARE(SettingsBackup::read(path).value("format").toString(), QStringLiteral("de.brennik.Tessro.settings"));
    }

    void theConfirmationNamesWhatComes()
    {
        // There is no "created", and appVersion is empty. voiceFiles has three entries, but only
        // two hold bytes, and the details expect "2", so the entry holding the integer 3 is not
        // counted. Roles "[1]" counts as 1.
        QVariantMap root{{"computer", "Studio"}, {"appVersion", ""}, {"settings", QVariantMap{{"roles", QByteArray("[1]")}}},
                         {"voiceFiles", QVariantMap{{"a.wav", QByteArray("1")}, {"b.wav", QByteArray("2")}, {"c", 3}}}};
        QCOMPARE(SettingsBackup::loadQuestion(root), QStringLiteral("Einstellungen aus „Studio“ laden?"));
        const QString details = SettingsBackup::loadDetails(root);
        // A missing date reads "unbekannt", and an empty appVersion leaves a blank before the
        // colon.
        QVERIFY2(details.startsWith(QStringLiteral("Gesichert am unbekannt mit Tessro : 1 Anlässe, 0 Engines, 0 "
                                                   "Anwendungsschlüssel, 2 Hörproben.\n\nDie Einstellungen dieses Rechners")),
                 qPrintable(details));
        // Without a computer name, a question mark stands in its place.
        QCOMPARE(SettingsBackup::loadQuestion({}), QStringLiteral("Einstellungen aus „?“ laden?"));
    }

    // ---- restoring ----

    void restoringReplacesTheSettingsButKeepsThisComputersOwnKeys()
    {
        // ui.panel exists only locally and must vanish; ui.page and draft.speech.text are this
        // computer's own keys and must keep their local values.
        UserDefaults::set("ui.panel", QStringLiteral("monitor"));
        UserDefaults::set("ui.page", QStringLiteral("log"));
        UserDefaults::set("draft.speech.text", QStringLiteral("Entwurf"));
        UserDefaults::set("server.port", qint64(1300));
        // The backup tries to overwrite ui.page and to bring in NSWindow; neither must take
        // effect.
        const QVariantMap settings{{"server.port", qint64(1400)},
                                   {"roles", QByteArray("[]")},
                                   {"ui.page", QStringLiteral("text")},
                                   {"NSWindow", QStringLiteral("fremd")}};
        // An empty file map leaves the voice folder alone.
        SettingsBackup::apply(settings, {});
        QCOMPARE(UserDefaults::integer("server.port"), qint64(1400));
        QCOMPARE(UserDefaults::data("roles"), QByteArray("[]"));
        QVERIFY(!UserDefaults::contains("ui.panel"));
        QCOMPARE(UserDefaults::string("ui.page"), QStringLiteral("log"));
        QCOMPARE(UserDefaults::string("draft.speech.text"), QStringLiteral("Entwurf"));
        QVERIFY(!UserDefaults::contains("NSWindow"));
    }

    void voiceFilesAreWrittenOnlyInsideTheVoiceFolder()
    {
        const QString voices = DataFolder::voices();
        // alt.wav is not in the backup and must survive; same.wav is in it and must be
        // overwritten.
        writeFile(voices + "/alt.wav", "alt");
        writeFile(voices + "/same.wav", "alt");
        const QString outside = m_env->root() + "/outside";
        QDir().mkpath(outside);
        writeFile(outside + "/target.wav", "bleibt");
        // The folder link and the file link both point outside the voice folder.
        QVERIFY(QFile::link(outside, voices + "/linked"));
        QVERIFY(QFile::link(outside + "/target.wav", voices + "/file-link.wav"));
        // The first three names are valid. The others step upwards, are absolute, start with a dot
        // segment, hold an empty segment or a backslash, or lead through or onto a link, and each
        // must be skipped.
        const QMap<QString, QByteArray> files{{"neu/tief/a.wav", "A"},
                                              {"same.wav", "neu"},
                                              {"a..b.wav", "zwei Punkte"},
                                              {"../escape.wav", "x"},
                                              {"/abs.wav", "x"},
                                              {"./dot.wav", "x"},
                                              {"sub//empty.wav", "x"},
                                              {"back\\slash.wav", "x"},
                                              {"linked/target.wav", "x"},
                                              {"linked/new.wav", "x"},
                                              {"file-link.wav", "x"}};
        SettingsBackup::apply({}, files);
        // The missing folders neu and tief are created on the way.
        QCOMPARE(readFile(voices + "/neu/tief/a.wav"), QByteArray("A"));
        QCOMPARE(readFile(voices + "/same.wav"), QByteArray("neu"));
        QCOMPARE(readFile(voices + "/alt.wav"), QByteArray("alt"));
        // Two dots inside a name are no step upwards.
        QCOMPARE(readFile(voices + "/a..b.wav"), QByteArray("zwei Punkte"));
        // A "../" step from the voice folder would land in the data folder.
        QVERIFY(!QFileInfo::exists(m_env->dataFolder() + "/escape.wav"));
        QVERIFY(!QFileInfo::exists("/abs.wav"));
        QVERIFY(!QFileInfo::exists(voices + "/dot.wav"));
        // A rejected name creates nothing, not even its first folder "sub".
        QVERIFY(!QFileInfo::exists(voices + "/sub"));
        // Only target.wav remains, so neither linked/ entry was written through the folder link.
        QCOMPARE(QDir(outside).entryList(QDir::Files), QStringList{"target.wav"});
        QCOMPARE(readFile(outside + "/target.wav"), QByteArray("bleibt"));
        // The link itself is neither followed nor replaced by a regular file.
        QVERIFY(QFileInfo(voices + "/file-link.wav").isSymLink());
    }

    void aSymlinkedVoiceFolderIsNeitherSavedNorWrittenThrough()
    {
        const QString outside = m_env->root() + "/elsewhere";
        writeFile(outside + "/x.wav", "fremd");
        // Only the data folder is created, so the voices path is still free for the link.
        QDir().mkpath(m_env->dataFolder());
        QVERIFY(QFile::link(outside, DataFolder::voices()));
        // Saving finds nothing when the voice folder itself is a link.
        QVERIFY(SettingsBackup::voiceFiles().isEmpty());
        SettingsBackup::apply({}, {{"y.wav", "neu"}});
        QVERIFY(!QFileInfo::exists(outside + "/y.wav"));
    }

    void theRestartWaitsForTheOldProcessAndBuildsNoShellText()
    {
        // A program whose path a shell would misread.
        const QString marker = m_env->root() + "/started";
        const QString program = m_env->root() + "/a dir/$(touch x) \"q\"; tessro";
        // The script leaves a marker the moment it is started.
        writeFile(program, "#!/bin/sh\necho started > '" + marker.toUtf8() + "'\n");
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // sleep 60 plays the old process that the restart must wait for.
        QProcess old;  // runs until the test ends it
        old.start("/bin/sleep", {"60"});
        QVERIFY(old.waitForStarted());
        QProcess restart;
        // The program path and the pid go to /bin/sh as separate arguments in a list.
        restart.start("/bin/sh", SettingsBackup::restartArguments(program, old.processId()));
        // The script found the old process running and pauses before it looks again.
        QTRY_VERIFY(hasChildNamed(restart.processId(), "sleep"));
        QVERIFY(!QFileInfo::exists(marker));  // the old one still runs
        old.terminate();
        QVERIFY(old.waitForFinished());
        // Once the old process is gone, the restart must start the program and end within five
        // seconds.
        QVERIFY(restart.waitForFinished(5000));
        QCOMPARE(readFile(marker), QByteArray("started\n"));
        // The substitution in the path was never evaluated.
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + "/x"));
    }

    // ---- factory reset ----

    void outputFoldersCountOnlyStrictlyBelowTheDataFolder()
    {
        const QString data = m_env->dataFolder();
        QDir().mkpath(data + "/Images");
        QDir().mkpath(data + "/Text");
        QDir().mkpath(data + "/Mine");
        QDir().mkpath(m_env->root() + "/x");
        // The default image folder and Images count once; "<D>/../x" is outside.
        UserDefaults::set("output.folder", data + "/Images/");
        // "<data>/../x" resolves to a folder outside the data folder, so it is not listed.
        UserDefaults::set("audio.folder", data + "/../x");
        QStringList folders = FactoryReset::userFolders();
        folders.sort();
        QCOMPARE(folders, (QStringList{data + "/Images", data + "/Text"}));
        UserDefaults::set("audio.folder", data + "/Mine");
        // Mine already existed in the first query but was listed only once a setting named it.
        QVERIFY(FactoryReset::userFolders().contains(data + "/Mine"));
        // The data folder itself is no output folder to trash.
        UserDefaults::set("audio.folder", data);
        // Setting the data folder itself adds nothing, leaving Images and Text.
        QCOMPARE(FactoryReset::userFolders().size(), 2);
    }

    void theResetRemovesTheDataAndTrashesTheTickedFolders_data()
    {
        QTest::addColumn<bool>("uninstall");
        QTest::addColumn<bool>("engines");
        QTest::addColumn<bool>("userFiles");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("kept");
        const QStringList engineFolders{"Python", "Engines", "Models", "Tools"};
        const QStringList userFolders{"Images", "Audio", "Text"};
        const QStringList rest{"Logs", "api-log.json"};
        QTest::newRow("reset, nothing ticked") << false << false << false << QStringList{} << engineFolders + userFolders + rest;
        QTest::newRow("reset, engines") << false << true << false << engineFolders << userFolders + rest;
        QTest::newRow("uninstall, engines") << true << true << false << engineFolders << userFolders + rest;
        // Only uninstalling with both boxes ticked also removes Logs and api-log.json.
        QTest::newRow("uninstall, both") << true << true << true << engineFolders + userFolders + rest << QStringList{};
    }

    void theResetRemovesTheDataAndTrashesTheTickedFolders()
    {
        QFETCH(bool, uninstall);
        QFETCH(bool, engines);
        QFETCH(bool, userFiles);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, kept);
        const QString data = m_env->dataFolder();
        // Each folder gets a file f, so existence checks and Trash checks have content to find.
        for (const char *folder : {"Python", "Engines", "Models", "Tools", "Images", "Audio", "Text", "Logs"})
            writeFile(data + u'/' + QString::fromLatin1(folder) + "/f", "x");
        for (const char *file : {"jobs.json", "text-history.json", "api-log.json"})
            writeFile(data + u'/' + QString::fromLatin1(file), "{}");
        writeFile(data + "/Voices/anna.wav", "x");
        UserDefaults::set("server.port", qint64(1300));
        // The program file of the test lies outside home: it stays, and the log says so.
        FactoryReset::performData(*m_control, uninstall, engines, userFiles);
        // The reset still counts as in progress after performData returns.
        QVERIFY(FactoryReset::inProgress());
        QVERIFY(UserDefaults::keys().isEmpty());
        for (const char *file : {"jobs.json", "text-history.json", "Voices"})
            QVERIFY(!QFileInfo::exists(data + u'/' + QString::fromLatin1(file)));
        for (const QString &name : gone)
            QVERIFY2(!QFileInfo::exists(data + u'/' + name), qPrintable(name));
        for (const QString &name : kept)
            QVERIFY2(QFileInfo::exists(data + u'/' + name), qPrintable(name));
        // With everything ticked, the data folder ends up in the Trash as a single entry holding
        // Python/f; otherwise ticking engines trashes Python on its own.
        if (uninstall && engines && userFiles)
            QVERIFY(QFileInfo::exists(trashed("Tessro") + "/Python/f"));
        else if (engines)
            QVERIFY(QFileInfo::exists(trashed("Python") + "/f"));
        // Deleted at once, never via the Trash.
        QVERIFY(!QFileInfo::exists(trashed("Voices")));
    }

    void uninstallingTrashesTheProgramOnlyBelowHomeAndOutsideTheData()
    {
        // A program below home and outside the data folder is moved to the Trash, and the call
        // returns true.
        const QString own = QDir::homePath() + "/bin/tessro";
        writeFile(own, "elf");
        QVERIFY(FactoryReset::uninstallProgram(own));
        QVERIFY(!QFileInfo::exists(own));
        QVERIFY(QFileInfo::exists(trashed("tessro")));

        // A program inside the data folder, or outside home, is refused with false and left in
        // place, and the setup log names its path.
        const QString inData = m_env->dataFolder() + "/Engines/tessro";
        writeFile(inData, "elf");
        QVERIFY(!FactoryReset::uninstallProgram(inData));
        QVERIFY(!FactoryReset::uninstallProgram("/usr/bin/tessro"));
        QVERIFY(QFileInfo::exists(inData));
        const QString log = QString::fromUtf8(readFile(SetupTools::setupLogPath()));
        // The leading blank expects some text before the message on the same log line.
        QVERIFY(log.contains(QStringLiteral(" Tessro liegt unter /usr/bin/tessro und bleibt – bitte mit der Paketverwaltung entfernen.\n")));
        QVERIFY(log.contains(QStringLiteral(" Tessro liegt unter ") + inData + QStringLiteral(" und bleibt")));
    }

    void theCodeIgnoresBlanksAndTabsOnly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        QTest::newRow("code") << "7" << true;
        // Blanks and tabs around the code are ignored, but a line break (last row) is not.
        QTest::newRow("blanks and tabs") << " \t7  " << true;
        QTest::newRow("twice") << "77" << false;
        QTest::newRow("other digit") << "8" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("line break") << "7\n" << false;
    }

    void theCodeIgnoresBlanksAndTabsOnly()
    {
        QFETCH(QString, typed);
        QFETCH(bool, matches);
        // Typing "77" or an empty string fails, so the whole typed text must match the code, not
        // just contain it.
        QCOMPARE(FactoryReset::codeMatches(typed, "7"), matches);
    }

private:
    std::unique_ptr<TestEnv> m_env;
};

TESSRO_TEST_GUILESS_MAIN(TestSettingsBackup)
} // namespace tst_settingsbackup
#include "tst_settingsbackup.moc"
