// Keeps the map true: every `Class::member` that docs/architecture.md or a
// decision record names in code marks is there in src/ (or in the test
// support the records name).
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTest>
#include "TestPrograms.h"

namespace tst_docnames {

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// "Name::member" for every qualified name in a code mark of `text`; a mark
// "Name::first/second" names both members. Qt's own names (QSettings::…,
// Qt::…) and lower-case namespaces (std::…) are not ours and stay out.
QStringList namedMembers(const QString &text)
{
    static const QRegularExpression mark(QStringLiteral("`([^`]+)`"));
    static const QRegularExpression qualified(
        QStringLiteral("\\b([A-Z][A-Za-z0-9_]*)::(~?[A-Za-z_][A-Za-z0-9_]*)((?:/[A-Za-z_][A-Za-z0-9_]*)*)"));
    static const QRegularExpression qtName(QStringLiteral("^(Q[A-Z]|Qt$)"));
    QStringList names;
    for (auto marks = mark.globalMatch(text); marks.hasNext();) {
        const QString span = marks.next().captured(1);
        for (auto found = qualified.globalMatch(span); found.hasNext();) {
            const auto match = found.next();
            if (qtName.match(match.captured(1)).hasMatch())
                continue;
            QStringList members{match.captured(2)};
            members += match.captured(3).split(u'/', Qt::SkipEmptyParts);
            for (const QString &member : std::as_const(members))
                names << match.captured(1) + QStringLiteral("::") + member;
        }
    }
    return names;
}

// Whether the sources hold `Name::member`: written so somewhere, or a file
// that defines the type or namespace `Name` mentions `member`.
bool exists(const QString &name, const QHash<QString, QString> &sources)
{
    const QString type = name.section(QStringLiteral("::"), 0, 0);
    QString member = name.section(QStringLiteral("::"), 1);
    if (member.startsWith(u'~'))
        member.remove(0, 1);
    const QRegularExpression defines(QStringLiteral("\\b(class|struct|namespace|enum class|enum)\\s+%1\\s*(final\\s*)?[:{]")
                                         .arg(QRegularExpression::escape(type)));
    const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(member)));
    for (const QString &text : sources) {
        if (text.contains(name))
            return true;
        if (defines.match(text).hasMatch() && word.match(text).hasMatch())
            return true;
    }
    return false;
}

} // namespace

class TestDocNames : public QObject {
    Q_OBJECT

private slots:
    void namesInMarks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("one") << "the log (`RequestLog::commitRequest`) ends" << QStringList{"RequestLog::commitRequest"};
        QTest::newRow("two members") << "`JobStore::whenLoaded/isLoaded`" << QStringList{"JobStore::whenLoaded", "JobStore::isLoaded"};
        QTest::newRow("call in a mark") << "`store->setRequestHandler(ServiceHost::startServer)`"
                                        << QStringList{"ServiceHost::startServer"};
        QTest::newRow("outside a mark") << "JobStore::commitRequest is gone" << QStringList{};
        QTest::newRow("Qt and std") << "`QSettings::registerFormat`, `Qt::CaseSensitive`, `std::optional`"
                                    << QStringList{};
    }

    void namesInMarks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QCOMPARE(namedMembers(text), names);
    }

    void existence_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("written out") << "Store::load" << true;
        QTest::newRow("declared in its type") << "Store::jobs" << true;
        QTest::newRow("nested type") << "Answer::pieces" << true;
        QTest::newRow("a forward declaration only") << "Store::gone" << false;
        QTest::newRow("unknown type") << "Other::load" << false;
    }

    void existence()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        const QHash<QString, QString> sources{
            {"Store.h", "class Store : public QObject {\n    const JobList &jobs() const;\n};"},
            {"Store.cpp", "void Store::load() {}"},
            {"Server.h", "class Store;\nvoid gone();\nstruct Server {\n    struct Answer {\n        QList<QByteArray> pieces;\n    };\n};"},
        };
        QCOMPARE(exists(name, sources), found);
    }

    // Every name the documents give in code marks is in the sources.
    void documentsNameWhatExists()
    {
        const QString root = qEnvironmentVariable("TESSRO_SOURCE_DIR");
        QVERIFY(QFileInfo(root + QStringLiteral("/src")).isDir());
        QHash<QString, QString> sources;
        for (const QString &folder : {QStringLiteral("/src"), QStringLiteral("/tests/support")}) {
            QDirIterator files(root + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                sources.insert(path, readText(path));
            }
        }
        QStringList documents{root + QStringLiteral("/docs/architecture.md")};
        QDirIterator records(root + QStringLiteral("/docs/decisions"), {QStringLiteral("*.md")}, QDir::Files);
        while (records.hasNext())
            documents << records.next();
        QStringList missing;
        int checked = 0;
        for (const QString &document : std::as_const(documents)) {
            const QString text = readText(document);
            QVERIFY2(!text.isEmpty(), qPrintable(document));
            for (const QString &name : namedMembers(text)) {
                ++checked;
                if (!exists(name, sources))
                    missing << QDir(root).relativeFilePath(document) + QStringLiteral(": ") + name;
            }
        }
        QVERIFY(checked > 100);
        missing.removeDuplicates();
        if (!missing.isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 names in docs/ are not in src/:\n").arg(missing.size())
                             + missing.join(u'\n')));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestDocNames)
} // namespace tst_docnames
#include "tst_docnames.moc"
