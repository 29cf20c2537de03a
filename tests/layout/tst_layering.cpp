// Keeps the folders under src/ as layers: an include may only point down, and
// the window includes the store itself only in the few files that need it.
#include <QDirIterator>
#include <QHash>
#include <QSet>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <functional>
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

// Why defining a member of `declaringFolder`'s type or namespace in
// `definingFolder` breaks the layers, or empty: a function lives on the floor
// of its declaration (a room of that layer may hold part of its layer's type).
QString misplacedDefinition(const QString &declaringFolder, const QString &definingFolder)
{
    const Place declared = placeOf(declaringFolder);
    const Place defined = placeOf(definingFolder);
    if (declared.rank < 0 || defined.rank < 0 || declared.layer == defined.layer) {
        if (!declared.room.isEmpty() && !defined.room.isEmpty() && declared.room != defined.room)
            return QStringLiteral("declared in %1, defined in the sibling room %2").arg(declaringFolder, definingFolder);
        return {};
    }
    if (defined.rank > declared.rank)
        return QStringLiteral("declared in %1, defined in the higher layer %2").arg(declaringFolder, definingFolder);
    return {};
}

// Definitions allowed on another floor for now, each with the reason.
const QStringList tolerated = {};

// The window's files that need the store itself (not its read side
// `JobSource` or the window's side `JobActions`), each with the reason.
// docs/architecture.md names them under "Who hands what to whom".
const QStringList storeIncluders = {
    // The composition root: it follows the core's store and hands it on as
    // the window's side (WindowPieces::store).
    QStringLiteral("ui/app/TessroApp.cpp"),
};

// Why `relative` (a file from src/) may not include `target`, or empty.
QString storeIncludeRefusal(const QString &relative, const QString &target)
{
    if (target != u"core/service/JobStore.h" || !relative.startsWith(u"ui/") || storeIncluders.contains(relative))
        return {};
    return QStringLiteral("the window includes the store only where it needs the store itself: include "
                          "core/service/JobSource.h or core/service/JobActions.h");
}

QString folderOf(const QString &relative)
{
    const QString folder = QFileInfo(relative).path();
    return folder == u"." ? QString() : folder;
}

// Hands every line of every header and source under `src` to `visit` with the
// file's path from src/ and the line's number; false when a file cannot be read.
bool visitSourceLines(const QString &src,
                      const std::function<void(const QString &relative, int lineNumber, const QString &line)> &visit)
{
    QDirIterator files(src, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = QDir(src).relativeFilePath(path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        int lineNumber = 0;
        while (!file.atEnd())
            visit(relative, ++lineNumber, QString::fromUtf8(file.readLine()));
    }
    return true;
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
        QVERIFY(visitSourceLines(src, [&](const QString &relative, int lineNumber, const QString &line) {
            const auto match = include.match(line);
            if (!match.hasMatch() || match.captured(1).endsWith(u".moc"))
                return;
            ++checked;
            const QString target = match.captured(1);
            QString why;
            if (!QFileInfo::exists(src + u'/' + target))
                why = QStringLiteral("not written from src/");
            else
                why = violation(folderOf(relative), folderOf(target));
            if (!why.isEmpty())
                faults << QStringLiteral("%1:%2: \"%3\": %4").arg(relative).arg(lineNumber).arg(target, why);
        }));
        QVERIFY(checked > 0);
        if (!faults.isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 includes break the layers:\n").arg(faults.size()) + faults.join(u'\n')));
    }

    void storeIncludes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("the composition root") << "ui/app/TessroApp.cpp" << "core/service/JobStore.h" << true;
        QTest::newRow("the window's composition") << "ui/app/PageTable.cpp" << "core/service/JobStore.h" << false;
        QTest::newRow("the Text page") << "ui/pages/text/TextOrderView.cpp" << "core/service/JobStore.h" << false;
        QTest::newRow("another page") << "ui/pages/image/ImageOrderView.cpp" << "core/service/JobStore.h" << false;
        QTest::newRow("a header of a listed file") << "ui/app/MainView.h" << "core/service/JobStore.h" << false;
        QTest::newRow("a widget") << "ui/widgets/OrderFrame.cpp" << "core/service/JobStore.h" << false;
        QTest::newRow("the window's side") << "ui/pages/image/ImageOrderView.cpp" << "core/service/JobActions.h" << true;
        QTest::newRow("the read side") << "ui/widgets/OrdersOverview.cpp" << "core/service/JobSource.h" << true;
        QTest::newRow("core") << "core/api/media/ImageRoutes.cpp" << "core/service/JobStore.h" << true;
    }

    void storeIncludes()
    {
        QFETCH(QString, file);
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        QCOMPARE(storeIncludeRefusal(file, target).isEmpty(), allowed);
    }

    // The window holds the store's read side or the window's side; only the
    // files listed above include the store itself.
    void onlyTheListedWindowFilesIncludeTheStore()
    {
        const QString src = qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/src");
        QVERIFY(QFileInfo(src).isDir());
        const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
        QStringList faults;
        QVERIFY(visitSourceLines(src, [&](const QString &relative, int lineNumber, const QString &line) {
            const auto match = include.match(line);
            if (!match.hasMatch())
                return;
            if (const QString why = storeIncludeRefusal(relative, match.captured(1)); !why.isEmpty())
                faults << QStringLiteral("%1:%2: %3").arg(relative).arg(lineNumber).arg(why);
        }));
        if (!faults.isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 window files include the store:\n").arg(faults.size()) + faults.join(u'\n')));
    }

    void definitionRules_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("defined");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("same folder") << "core/config" << "core/config" << true;
        QTest::newRow("a room of the layer") << "core/service" << "core/service/store" << true;
        QTest::newRow("a higher layer") << "core/config" << "core/engines/control" << false;
        QTest::newRow("the dispatcher above its rooms") << "core/gateway" << "core/api" << false;
        QTest::newRow("a sibling room") << "core/engines/text" << "core/engines/audio" << false;
        QTest::newRow("ui defines core") << "core/kit" << "ui/kit" << false;
    }

    void definitionRules()
    {
        QFETCH(QString, declared);
        QFETCH(QString, defined);
        QFETCH(bool, allowed);
        QCOMPARE(misplacedDefinition(declared, defined).isEmpty(), allowed);
    }

    // A function defined out of line (`Type::member(` first on a line of a
    // source) is defined in the layer and room of the header that declares
    // it: the source's include named after the type, else the one header of
    // that name under src/.
    void definitionsStayWithTheirDeclarations()
    {
        const QString src = qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/src");
        QVERIFY(QFileInfo(src).isDir());
        const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
        const QRegularExpression definition(QStringLiteral("^(?!return\\b)[A-Za-z_][^(){}=;,]*?\\b([A-Za-z_]\\w*)::(~?[A-Za-z_]\\w*)\\s*\\("));
        // Every header's folder by the header's name; a name that two folders use stays out.
        QHash<QString, QString> headerFolders;
        QSet<QString> sharedNames;
        QDirIterator headerFiles(src, {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (headerFiles.hasNext()) {
            const QString relative = QDir(src).relativeFilePath(headerFiles.next());
            const QString name = QFileInfo(relative).completeBaseName();
            if (headerFolders.contains(name))
                sharedNames.insert(name);
            headerFolders.insert(name, folderOf(relative));
        }
        for (const QString &name : std::as_const(sharedNames))
            headerFolders.remove(name);
        QStringList faults;
        int checked = 0;
        QDirIterator files(src, {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = QDir(src).relativeFilePath(path);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QHash<QString, QString> headers;  // type named by an included header -> its folder
            int lineNumber = 0;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine());
                ++lineNumber;
                if (const auto match = include.match(line); match.hasMatch()) {
                    const QString target = match.captured(1);
                    headers.insert(QFileInfo(target).completeBaseName(), folderOf(target));
                    continue;
                }
                if (line.trimmed().endsWith(u';'))
                    continue;
                const auto match = definition.match(line);
                if (!match.hasMatch())
                    continue;
                const QString type = match.captured(1);
                const std::optional<QString> declaring = headers.contains(type) ? std::optional(headers.value(type))
                    : headerFolders.contains(type)                               ? std::optional(headerFolders.value(type))
                                                                                 : std::nullopt;
                if (!declaring)
                    continue;
                ++checked;
                const QString name = type + QStringLiteral("::") + match.captured(2);
                const QString why = misplacedDefinition(*declaring, folderOf(relative));
                if (why.isEmpty())
                    continue;
                if (tolerated.contains(relative + QStringLiteral(": ") + name))
                    continue;
                faults << QStringLiteral("%1:%2: %3: %4").arg(relative).arg(lineNumber).arg(name, why);
            }
        }
        QVERIFY(checked > 0);
        if (!faults.isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 definitions are off their floor:\n").arg(faults.size()) + faults.join(u'\n')));
    }

    // The request log, the text slots and the local engines are handed to
    // their users (the dispatcher's constructor, the request context, the
    // window's pieces, constructor arguments); only their owner, the
    // application core, lends them out. Nothing fetches them through the
    // store or any other object.
    void piecesAreHandedNotFetchedThroughTheStore()
    {
        const QString src = qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/src");
        QVERIFY(QFileInfo(src).isDir());
        const QRegularExpression reach(
            QStringLiteral("(\\w+)(?:\\(\\))?\\s*(?:->|\\.)\\s*(requestLog|textSlots|localEngines)\\(\\)"));
        QStringList faults;
        QVERIFY(visitSourceLines(src, [&](const QString &relative, int lineNumber, const QString &line) {
            for (auto it = reach.globalMatch(line); it.hasNext();) {
                const auto match = it.next();
                const QString receiver = match.captured(1);
                if (receiver == u"m_core" || receiver == u"core")
                    continue;  // the owner lends its own pieces
                faults << QStringLiteral("%1:%2: %3").arg(relative).arg(lineNumber).arg(match.captured(0));
            }
        }));
        if (!faults.isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 reach for the log, the slots or the engines through another object:\n")
                                 .arg(faults.size())
                             + faults.join(u'\n')));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestLayering)
} // namespace tst_layering
#include "tst_layering.moc"
