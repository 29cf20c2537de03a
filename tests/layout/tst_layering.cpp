// Keeps the folders under src/ as layers: an include may only point down.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include "TestPrograms.h"

namespace tst_layering {

namespace {

// The layers, lowest first. Folders of one rank are siblings and never include
// each other. Rooms (the subfolders of a layer) never include each other. In
// most layers the files directly in the layer's folder are shared by its rooms:
// a room includes them, never the other way round. In core/api those files are
// the dispatcher, which sits on its rooms: it includes them, never the other
// way round.
struct Layer {
    const char *folder;
    int rank;
    bool topOverRooms = false;
};
constexpr Layer layers[] = {
    {"core/platform", 0}, {"core/installs", 1}, {"core/config", 2},     {"core/net", 3},
    {"core/service", 4},  {"core/engines", 5},  {"core/gateway", 6},    {"core/api", 7, true},
    {"core/monitor", 8},  {"core/setup", 8},    {"core/kit", 8},        {"core/app", 9},
    {"ui/widgets", 10},   {"ui/pages", 11},     {"ui/setup", 12},       {"ui/kit", 12},
    {"ui/app", 13},       {"", 14},
};

struct Place {
    QString layer;  // the layer's folder
    int rank = -1;
    bool topOverRooms = false;
    QString room;   // the first folder below the layer's folder, or empty
};

Place placeOf(const QString &folder)
{
    for (const Layer &layer : layers) {
        const QString root = QString::fromLatin1(layer.folder);
        if (root.isEmpty() || folder == root || folder.startsWith(root + u'/')) {
            Place place{root, layer.rank, layer.topOverRooms, {}};
            if (!root.isEmpty() && folder != root)
                place.room = folder.mid(root.size() + 1).section(u'/', 0, 0);
            else if (root.isEmpty() && !folder.isEmpty())
                place.rank = -1;  // a folder the table does not know
            return place;
        }
    }
    return {};
}

// Why including `target` from `source` breaks the layers, or empty.
QString violation(const QString &sourceFolder, const QString &targetFolder)
{
    const Place from = placeOf(sourceFolder);
    const Place to = placeOf(targetFolder);
    if (from.rank < 0)
        return QStringLiteral("the folder %1 is not in the layer table").arg(sourceFolder);
    if (to.rank < 0)
        return QStringLiteral("the folder %1 is not in the layer table").arg(targetFolder);
    if (to.rank > from.rank)
        return QStringLiteral("%1 lies in a higher layer than %2").arg(targetFolder, sourceFolder);
    if (to.layer != from.layer) {
        if (to.rank == from.rank)
            return QStringLiteral("%1 and %2 are sibling layers").arg(targetFolder, sourceFolder);
        return {};
    }
    if (to.room == from.room)
        return {};
    if (!to.room.isEmpty() && !from.room.isEmpty())
        return QStringLiteral("%1 and %2 are sibling rooms").arg(targetFolder, sourceFolder);
    if (from.topOverRooms == from.room.isEmpty())
        return {};
    if (from.topOverRooms)
        return QStringLiteral("%1 holds the dispatcher above its rooms: a room never includes it").arg(targetFolder);
    return QStringLiteral("%1 is a room of %2: the layer's shared files never include its rooms")
        .arg(targetFolder, from.layer);
}

} // namespace

class TestLayering : public QObject {
    Q_OBJECT

private slots:
    void rules_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("down a layer") << "core/net" << "core/config" << true;
        QTest::newRow("up a layer") << "core/config" << "core/engines/text" << false;
        QTest::newRow("room to its layer") << "core/engines/text" << "core/engines" << true;
        QTest::newRow("layer to its room") << "core/engines" << "core/engines/text" << false;
        QTest::newRow("dispatcher to its room") << "core/api" << "core/api/text" << true;
        QTest::newRow("room to the dispatcher") << "core/api/text" << "core/api" << false;
        QTest::newRow("sibling rooms") << "core/api/peers" << "core/api/text" << false;
        QTest::newRow("same room deeper") << "ui/pages/orders/x" << "ui/pages/orders" << true;
        QTest::newRow("sibling layers") << "core/setup" << "core/monitor" << false;
        QTest::newRow("ui to core") << "ui/pages/text" << "core/api/text" << true;
        QTest::newRow("core to ui") << "core/kit" << "ui/kit" << false;
        QTest::newRow("core's top to setup") << "core/app" << "core/setup" << true;
        QTest::newRow("core's top to the window") << "core/app" << "ui/widgets" << false;
        QTest::newRow("window to core's top") << "ui/app" << "core/app" << true;
        QTest::newRow("program entry") << "" << "ui/app" << true;
        QTest::newRow("unknown folder") << "core/misc" << "core/config" << false;
    }

    void rules()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allowed);
        QCOMPARE(violation(from, to).isEmpty(), allowed);
    }

    // Every include under src/ is written from src/ and points down.
    void sourcesKeepTheLayers()
    {
        const QString src = qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/src");
        QVERIFY(QFileInfo(src).isDir());
        const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
        QStringList faults;
        int checked = 0;
        QDirIterator files(src, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = QDir(src).relativeFilePath(path);
            const QString folder = QFileInfo(relative).path() == u"." ? QString() : QFileInfo(relative).path();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            int lineNumber = 0;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine());
                ++lineNumber;
                const auto match = include.match(line);
                if (!match.hasMatch() || match.captured(1).endsWith(u".moc"))
                    continue;
                ++checked;
                const QString target = match.captured(1);
                QString why;
                if (!QFileInfo::exists(src + u'/' + target))
                    why = QStringLiteral("not written from src/");
                else
                    why = violation(folder, QFileInfo(target).path() == u"." ? QString() : QFileInfo(target).path());
                if (!why.isEmpty())
                    faults << QStringLiteral("%1:%2: \"%3\": %4").arg(relative).arg(lineNumber).arg(target, why);
            }
        }
        QVERIFY(checked > 0);
        if (!faults.isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 includes break the layers:\n").arg(faults.size()) + faults.join(u'\n')));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestLayering)
} // namespace tst_layering
#include "tst_layering.moc"
