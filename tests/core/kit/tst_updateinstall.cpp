/*
 * Tests the kit's update installer from the outside. packageChecks builds a real AppDir, packs it
 * with the system tar and writes a manifest that matches it, then changes one fact per data row
 * and expects UpdateManager::install either to unpack the bundle under work/neu or to fail with a
 * given German text. toolOutput covers runTool's handling of large output, exit codes, bytes that
 * are not UTF-8 and a missing program. scriptText fixes the exact shell text of the swap script
 * and the backup path. swap and swapKeepsOldWhenCopyFails then run that script while a running
 * sleep process acts as the application, and check which version is left in place and started.
 */
#include "KitFixture.h"
#include "ChildProcesses.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_updateinstall {

// Writes an AppDir: app.json with the given values and an AppRun script
// that records its start in `marker`.
static void makeAppDir(const QString &path, const QString &id, const QString &version, const QString &build,
                       const QString &marker = "/dev/null")
{
    QDir().mkpath(path);
    QByteArray json = "{\"id\":\"" + id.toUtf8() + "\",\"version\":\"" + version.toUtf8() + "\",\"build\":\""
                      + build.toUtf8() + "\",\"languages\":[\"de\",\"en\"]}";
    writeFile(path + "/app.json", json);
    // AppRun writes its own version into the marker, so a test reads the marker to learn which
    // bundle was started; with the default /dev/null nothing is kept.
    writeFile(path + "/AppRun", "#!/bin/sh\necho " + version.toUtf8() + " > '" + marker.toUtf8() + "'\n");
    // Mode 0755, so AppRun is executable for everyone; the appRunPlain row in packageChecks takes
    // the execute bits away to make the bundle invalid.
    QFile::setPermissions(path + "/AppRun", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                 | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// Gives lowercase hex, the form the manifest normally carries; the "digest in capitals" row
// upper-cases it to show that case is ignored.
static QByteArray sha256(const QString &path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex();
}

class TestUpdateInstall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void packageChecks_data();
    void packageChecks();
    void toolOutput();
    void scriptText();
    void swap();
    void swapKeepsOldWhenCopyFails();
};

// Each test starts in German with languages de and en, because failure texts are compared as exact
// German strings.
void TestUpdateInstall::init()
{
    KitLanguage::setAppLanguages({"de", "en"});
    useGerman();
}

void TestUpdateInstall::packageChecks_data()
{
    QTest::addColumn<QString>("change");
    // "tar:" is a third kind of expectation: a tool failure whose description begins with "tar: ".
    QTest::addColumn<QString>("expected"); // "ok" or the failure text

    const QString damaged = "Das Paket ist beschädigt. Bitte später noch einmal versuchen.";
    const QString notAnApp = "Das Paket enthält keine App.";
    QTest::newRow("fitting package") << "" << "ok";
    // size+1 promises one byte more than the file has, e.g. a 1000-byte package listed as 1001,
    // and that alone counts as damaged.
    QTest::newRow("size -1") << "size=-1" << damaged;
    QTest::newRow("one byte short") << "size+1" << damaged;
    QTest::newRow("digest in capitals") << "sha=upper" << "ok";
    QTest::newRow("other digest") << "sha=other" << damaged;
    // The package suffix is matched without regard to case and may also be .tgz; a .zip name is
    // refused as not an app.
    QTest::newRow("TAR.GZ") << "name=Tessro.TAR.GZ" << "ok";
    QTest::newRow(".tgz") << "name=Tessro.tgz" << "ok";
    QTest::newRow(".zip") << "name=Tessro.zip" << notAnApp;
    QTest::newRow("another id") << "id=de.other.app" << "Das Paket gehört zu einer anderen App.";
    QTest::newRow("other version") << "version=2.1" << damaged;
    // An empty build in the manifest accepts the "200" that app.json carries; any other build that
    // differs is refused.
    QTest::newRow("empty build accepts any") << "manifestBuild=" << "ok";
    QTest::newRow("build differs") << "manifestBuild=999" << damaged;
    QTest::newRow("missing AppRun") << "noAppRun" << notAnApp;
    QTest::newRow("AppRun not executable") << "appRunPlain" << notAnApp;
    // The link is placed at usr/lib-link and resolved from usr, so "bin/../../../x" climbs
    // usr/bin, usr, the AppDir and then the stage folder, which is outside the bundle.
    QTest::newRow("link leading out") << "link=../../../etc/passwd" << notAnApp;
    QTest::newRow("absolute link") << "link=/etc/passwd" << notAnApp;
    QTest::newRow("link climbing out through a folder") << "link=bin/../../../x" << notAnApp;
    // Resolved from usr this points at usr/usr/bin/tessro, which does not exist; the row passes,
    // so only where the link points matters, not whether its target exists.
    QTest::newRow("link inside") << "link=usr/bin/tessro" << "ok";
    QTest::newRow("no AppDir") << "folderName=Tessro" << notAnApp;
    // The folder suffix must be exactly ".AppDir", unlike the package suffix, whose case does not
    // matter.
    QTest::newRow("APPDIR in capitals") << "folderName=Tessro.APPDIR" << notAnApp;
    // Plain text in place of gzip makes tar itself fail, which surfaces as a tool error.
    QTest::newRow("not gzip") << "garbage" << "tar:";
}

void TestUpdateInstall::packageChecks()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);
    // Splits at the first '=': "link=bin/../../../x" gives key "link" and value "bin/../../../x";
    // bare keys such as "noAppRun" give an empty value.
    const QString key = change.section('=', 0, 0);
    const QString value = change.section('=', 1);

    QTemporaryDir dir;
    const QString stage = dir.filePath("stage");
    const QString folderName = key == "folderName" ? value : "Tessro.AppDir";
    const QString app = stage + "/" + folderName;
    // Only the row's key replaces a default; app.json always carries build "200", which
    // manifest.build is then compared against.
    makeAppDir(app, key == "id" ? value : "de.tessro.app", key == "version" ? value : "2.0", "200");
    QDir().mkpath(app + "/usr/bin");
    writeFile(app + "/usr/bin/tessro", "x");
    if (key == "noAppRun")
        QFile::remove(app + "/AppRun");
    if (key == "appRunPlain")
        QFile::setPermissions(app + "/AppRun", QFile::ReadOwner | QFile::WriteOwner);
    // QFile::link stores the target text as given, so relative targets stay relative to usr.
    if (key == "link")
        QVERIFY(QFile::link(value, app + "/usr/lib-link"));

    const QString package = dir.filePath(key == "name" ? value : "Tessro.tar.gz");
    if (key == "garbage") {
        writeFile(package, "kein gzip");
    } else {
        QProcess tar;
        // With -C stage the archive holds the bundle folder at its top level, which is where
        // install looks for the AppDir.
        tar.start("tar", {"-czf", package, "-C", stage, folderName});
        QVERIFY(tar.waitForFinished());
        QCOMPARE(tar.exitCode(), 0);
    }

    UpdateManifest manifest;
    manifest.version = "2.0";
    manifest.build = key == "manifestBuild" ? value : "200";
    manifest.fileName = QFileInfo(package).fileName();
    // Apart from the changed fact, the manifest describes the real package exactly: file name,
    // byte size, digest, version 2.0 and build 200.
    manifest.size = QFileInfo(package).size() + (change == "size+1" ? 1 : 0);
    if (change == "size=-1")
        manifest.size = -1;
    manifest.sha256 = QString::fromLatin1(sha256(package));
    // Only the sha rows have the values "upper" and "other", so checking value alone is enough
    // here.
    if (value == "upper")
        manifest.sha256 = manifest.sha256.toUpper();
    if (value == "other")
        manifest.sha256 = QString(64, 'a');

    // Arguments: the package, its manifest, the folder to unpack into, the app id the bundle must
    // have, and the tar program to use.
    const auto result = UpdateManager::install(package, manifest, dir.filePath("work/neu"), QString("de.tessro.app"),
                                               "/usr/bin/tar");
    if (expected == "ok") {
        QVERIFY2(!result.failure, qPrintable(result.failure ? result.failure->description() : QString()));
        // On success the bundle lands under the target folder with its own folder name.
        QCOMPARE(result.bundlePath, dir.filePath("work/neu/Tessro.AppDir"));
        QCOMPARE(AppDir::read(result.bundlePath)->version, std::optional<QString>("2.0"));
    } else {
        QVERIFY(result.failure);
        if (expected == "tar:") {
            QVERIFY(result.failure->error);
            QCOMPARE(result.failure->error->kind, UpdateError::Kind::tool);
            QVERIFY2(result.failure->description().startsWith("tar: "), qPrintable(result.failure->description()));
        } else {
            QCOMPARE(result.failure->description(), expected);
        }
    }
    // A package refused for its name or contents is never unpacked before its name is checked.
    if (key == "name" && expected != "ok")
        QVERIFY(!QFileInfo::exists(dir.filePath("work/neu")));
}

void TestUpdateInstall::toolOutput()
{
    // More output than a pipe holds, on both channels.
    const auto big = UpdateManager::runTool(
        "/bin/sh", {"-c", "head -c 200000 /dev/zero | tr '\\0' a; echo fertig >&2"});
    QVERIFY(!big.failure);
    // 200000 letters plus "fertig\n" (7 bytes): stderr is collected into the same output, after
    // stdout here.
    QCOMPARE(big.output.size(), 200000 + 7);
    QVERIFY(big.output.endsWith("aaafertig\n"));

    const auto failed = UpdateManager::runTool("/bin/sh", {"-c", "echo '  kaputt'; exit 3"});
    QVERIFY(failed.failure);
    // A non-zero exit becomes a failure described as the program's base name, followed by its
    // output with the leading spaces trimmed.
    QCOMPARE(failed.failure->description(), QStringLiteral("sh: kaputt"));

    const auto notUtf8 = UpdateManager::runTool("/bin/sh", {"-c", "printf '\\377\\376'"});
    QVERIFY(!notUtf8.failure);
    // Bytes that are not UTF-8 give empty output, not a failure.
    QCOMPARE(notUtf8.output, QString());

    const auto missing = UpdateManager::runTool("/nowhere/tool", {});
    QVERIFY(missing.failure);
    // A program that cannot be started fails without an attached UpdateError, unlike the tar case,
    // which carries kind tool.
    QVERIFY(!missing.failure->error);
}

void TestUpdateInstall::scriptText()
{
    UpdateManifest manifest;
    manifest.version = "2.0";
    // Newline, tab and 0x01 each turn into a space in the header, "2 00  ", so the build cannot
    // break out of the script's comment line.
    manifest.build = "2\n00\t\x01";
    // The loop waits at most 3000 × 0.2 s = 600 s for the app to exit. The new bundle is first
    // copied next to the old one as a hidden ".nach-update" folder, then swapped in by two
    // renames, and the backup is restored if the old path ended up empty. AppRun is started and
    // WORK removed whether or not the swap succeeded.
    const QString expected = QStringLiteral(
        "#!/bin/sh\n"
        "# VelmKit: TESSRO-Update auf 2.0 (2 00  )\n"
        "PID=\"$1\"; OLD=\"$2\"; NEW=\"$3\"; BACKUP=\"$4\"; WORK=\"$5\"\n"
        "i=0\n"
        "while kill -0 \"$PID\" 2>/dev/null; do\n"
        "  sleep 0.2; i=$((i+1))\n"
        "  [ $i -gt 3000 ] && exit 1      # nach 10 Minuten aufgeben, die alte Version bleibt\n"
        "done\n"
        "rm -rf \"$BACKUP\"\n"
        "COPY=\"$(dirname \"$OLD\")/.$(basename \"$OLD\").nach-update\"\n"
        "rm -rf \"$COPY\"\n"
        "if cp -a \"$NEW\" \"$COPY\"; then\n"
        "  if mv \"$OLD\" \"$BACKUP\"; then\n"
        "    if mv \"$COPY\" \"$OLD\"; then\n"
        "      rm -rf \"$BACKUP\"\n"
        "    else\n"
        "      [ -e \"$OLD\" ] || mv \"$BACKUP\" \"$OLD\"\n"
        "      rm -rf \"$COPY\"\n"
        "    fi\n"
        "  else\n"
        "    rm -rf \"$COPY\"\n"
        "  fi\n"
        "else\n"
        "  rm -rf \"$COPY\"\n"
        "fi\n"
        "setsid \"$OLD/AppRun\" </dev/null >/dev/null 2>&1 &\n"
        "rm -rf \"$WORK\"");
    QCOMPARE(UpdateManager::swapScript("TESSRO", manifest), expected);
    // Without a manifest the header ends in "?" in place of version and build.
    QVERIFY(UpdateManager::swapScript("TESSRO", std::nullopt).section('\n', 1, 1)
            == QStringLiteral("# VelmKit: TESSRO-Update auf ?"));
    // The backup is a hidden sibling of the bundle with the suffix ".vor-update".
    QCOMPARE(UpdateManager::backupPath("/opt/apps/Tessro.AppDir"), QStringLiteral("/opt/apps/.Tessro.AppDir.vor-update"));
}

// Runs the swap script as the kit starts it, waiting for a sleeping child in
// place of the application.
static void runSwap(const QString &oldPath, const QString &newPath, const QString &work)
{
    QProcess app;  // runs until the test ends it
    app.start("sleep", {"60"});
    QVERIFY(app.waitForStarted());
    writeFile(work + "/tauschen.sh", UpdateManager::swapScript("TESSRO", std::nullopt).toUtf8());
    QProcess script;
    // The argument order PID, OLD, NEW, BACKUP, WORK matches the names the script assigns from $1
    // to $5.
    script.start("/bin/sh", {work + "/tauschen.sh", QString::number(app.processId()), oldPath, newPath,
                             UpdateManager::backupPath(oldPath), work});
    QVERIFY(script.waitForStarted());
    // The script waits while the application runs: it pauses before it looks again.
    QTRY_VERIFY(hasChildNamed(script.processId(), "sleep"));
    // The script is still running, so it really waits for the app and does not swap early.
    QCOMPARE(script.state(), QProcess::Running);
    // Once the app is gone, kill -0 fails and the script leaves its wait loop.
    app.terminate();
    QVERIFY(app.waitForFinished());
    QVERIFY(script.waitForFinished(10000));
    // The exit code is 0 even when the copy fails, since the script ends with rm -rf.
    QCOMPARE(script.exitCode(), 0);
}

void TestUpdateInstall::swap()
{
    QTemporaryDir dir;
    const QString apps = dir.filePath("apps");
    const QString oldPath = apps + "/Tessro.AppDir";
    const QString marker = dir.filePath("gestartet");
    // The old bundle also writes to the marker, so its content shows which version was started.
    makeAppDir(oldPath, "de.tessro.app", "1.0", "100", marker);
    // A stale backup from an earlier run goes first.
    makeAppDir(apps + "/.Tessro.AppDir.vor-update", "de.tessro.app", "0.9", "90");
    const QString work = dir.filePath("tmp/VelmKit-Update-1");
    makeAppDir(work + "/neu/Tessro.AppDir", "de.tessro.app", "2.0", "200", marker);

    runSwap(oldPath, work + "/neu/Tessro.AppDir", work);
    QCOMPARE(AppDir::read(oldPath)->version, std::optional<QString>("2.0"));
    // QTRY is needed because AppRun runs in the background under setsid and may write after the
    // script has exited.
    QTRY_COMPARE(readFile(marker), QByteArray("2.0\n"));
    // Only the bundle is left: the stale backup, the fresh backup and the hidden copy are all
    // gone.
    QCOMPARE(QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Tessro.AppDir"});
    QVERIFY(!QFileInfo::exists(work));
}

void TestUpdateInstall::swapKeepsOldWhenCopyFails()
{
    QTemporaryDir dir;
    const QString apps = dir.filePath("apps");
    const QString oldPath = apps + "/Tessro.AppDir";
    const QString marker = dir.filePath("gestartet");
    makeAppDir(oldPath, "de.tessro.app", "1.0", "100", marker);
    const QString work = dir.filePath("tmp/VelmKit-Update-2");
    // work/neu/Tessro.AppDir is never created, so cp -a fails and the script must leave 1.0 in
    // place and start it.
    QDir().mkpath(work);
    runSwap(oldPath, work + "/neu/Tessro.AppDir", work);
    QCOMPARE(AppDir::read(oldPath)->version, std::optional<QString>("1.0"));
    QTRY_COMPARE(readFile(marker), QByteArray("1.0\n"));
    QCOMPARE(QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Tessro.AppDir"});
}

TESSRO_TEST_GUILESS_MAIN(TestUpdateInstall)
} // namespace tst_updateinstall
#include "tst_updateinstall.moc"
