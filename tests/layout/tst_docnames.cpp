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

// Returns an empty string when the file cannot be opened; documentsNameWhatExists rejects an empty
// document, so an unreadable document fails the test instead of passing with no names.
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
    // A mark is the text between a backtick and the next backtick, paired from the left, so one
    // stray backtick shifts every pair after it.
    static const QRegularExpression mark(QStringLiteral("`([^`]+)`"));
    // The type must start with an upper-case letter, which keeps std:: and other lower-case
    // namespaces out. The member may start with ~ for a destructor, and group 3 gathers any
    // further "/name" parts: "JobStore::whenLoaded/isLoaded" captures "JobStore", "whenLoaded" and
    // "/isLoaded".
    static const QRegularExpression qualified(
        QStringLiteral("\\b([A-Z][A-Za-z0-9_]*)::(~?[A-Za-z_][A-Za-z0-9_]*)((?:/[A-Za-z_][A-Za-z0-9_]*)*)"));
    // Matches "Q" followed by an upper-case letter, or exactly "Qt". QSettings and Qt are skipped,
    // while a type such as "Queue" still counts.
    static const QRegularExpression qtName(QStringLiteral("^(Q[A-Z]|Qt$)"));
    QStringList names;
    for (auto marks = mark.globalMatch(text); marks.hasNext();) {
        const QString span = marks.next().captured(1);
        for (auto found = qualified.globalMatch(span); found.hasNext();) {
            const auto match = found.next();
            if (qtName.match(match.captured(1)).hasMatch())
                continue;
            QStringList members{match.captured(2)};
            // Group 3 starts with "/", so splitting it yields an empty first piece; SkipEmptyParts
            // drops it.
            members += match.captured(3).split(u'/', Qt::SkipEmptyParts);
            for (const QString &member : std::as_const(members))
                names << match.captured(1) + QStringLiteral("::") + member;
        }
    }
    return names;
}

// The code of `text`: comments left out and the insides of string and
// character literals blanked, so neither a "//" nor a brace or a word in one
// counts.
QString codeOnly(const QString &text)
{
    // Comments are dropped rather than blanked and literals keep only their quotes, so offsets
    // shift. That is enough here because the result is only searched with regular expressions.
    QString code;
    code.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = text[i];
        const QChar next = i + 1 < size ? text[i + 1] : QChar();
        if (c == u'/' && next == u'/') {
            // Stops before the newline, which the next pass copies, so the lines either side of a
            // line comment stay apart.
            while (i < size && text[i] != u'\n')
                ++i;
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? size : end + 2;
            // A single space stands for the block comment so tokens on either side do not join. An
            // unclosed comment swallows the rest of the text.
            code += u' ';
        } else if (c == u'R' && next == u'"') {
            // The delimiter is what lies between R" and "(": for R"x(a)x" the closing sequence is
            // )x". The literal becomes an empty R"", and an unclosed one runs to the end of the
            // text.
            const qsizetype open = text.indexOf(u'(', i + 2);
            const QString close = u')' + text.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = open < 0 ? -1 : text.indexOf(close, open);
            const qsizetype stop = end < 0 ? size : end + close.size();
            code += QStringLiteral("R\"\"");
            i = stop;
        } else if (c == u'"' || c == u'\'') {
            code += c;
            // A backslash skips the next character, so \" does not end the literal. A newline ends
            // an unterminated one.
            for (++i; i < size && text[i] != c && text[i] != u'\n'; ++i) {
                if (text[i] == u'\\' && i + 1 < size)
                    ++i;
            }
            // Copies the closing quote, or the newline that ended an unterminated literal, so line
            // breaks survive.
            if (i < size)
                code += text[i++];
        } else {
            code += c;
            ++i;
        }
    }
    return code;
}

// The bodies (between the braces) of every definition of the class, struct,
// enum or namespace `type` in `code`.
QStringList bodiesOf(const QString &type, const QString &code)
{
    // Matches the keyword, the name and an optional "final", then ":" or "{". A plain "class
    // Store;" never matches because ";" follows the name.
    const QRegularExpression defines(QStringLiteral("\\b(class|struct|namespace|enum class|enum)\\s+%1\\s*(final\\s*)?[:{]")
                                         .arg(QRegularExpression::escape(type)));
    QStringList bodies;
    for (auto found = defines.globalMatch(code); found.hasNext();) {
        const auto match = found.next();
        qsizetype open = code.indexOf(u'{', match.capturedStart());
        if (open < 0)
            continue;
        // A base list ends at the first brace; a declaration ends at ';' before any brace.
        const qsizetype semicolon = code.indexOf(u';', match.capturedStart());
        if (semicolon >= 0 && semicolon < open)
            continue;
        // Literals are already blanked, so only real braces change the depth. Unbalanced braces
        // run the scan to the end of the code, and the body then takes the rest.
        int depth = 0;
        qsizetype close = open;
        for (; close < code.size(); ++close) {
            if (code[close] == u'{')
                ++depth;
            else if (code[close] == u'}' && --depth == 0)
                break;
        }
        bodies << code.mid(open + 1, close - open - 1);
    }
    return bodies;
}

// Whether the sources hold `Name::member` in their code (comments left out):
// written so (a definition or a call), or declared in the body of the type
// or namespace `Name`.
bool exists(const QString &name, const QHash<QString, QString> &sources)
{
    const QString type = name.section(QStringLiteral("::"), 0, 0);
    // "Store::jobs" yields type "Store" and member "jobs". The ~ is removed because \b cannot
    // match before a non-word character.
    QString member = name.section(QStringLiteral("::"), 1);
    if (member.startsWith(u'~'))
        member.remove(0, 1);
    const QRegularExpression written(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(name)));
    const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(member)));
    for (const QString &text : sources) {
        // A source that never mentions the type can hold neither form, which spares the codeOnly
        // pass.
        if (!text.contains(type))
            continue;
        const QString code = codeOnly(text);
        // Against the fixture in existence(): "Store::load" is written out in Store.cpp, while
        // "Store::old" is only in a comment, which codeOnly removed.
        if (written.match(code).hasMatch())
            return true;
        // "Store::gone" fails: Server.h has only "class Store;" and a free gone(). "Store::other"
        // fails as well, because other() lies in Other's body.
        for (const QString &body : bodiesOf(type, code))
            if (word.match(body).hasMatch())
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
        // Backticks are required: a qualified name in plain prose is not collected.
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
        QTest::newRow("named in a comment only") << "Store::old" << false;
        QTest::newRow("a member of another type in the file") << "Store::other" << false;
        QTest::newRow("a word in a string of the type") << "Store::wording" << false;
    }

    void existence()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        // The fixture for every row of existence_data: a comment, a string holding a word and
        // "//", a second class, a forward declaration and a nested struct.
        const QHash<QString, QString> sources{
            {"Store.h", "// Store::old is gone; the store keeps its jobs\n"
                        "class Store : public QObject {\n    const JobList &jobs() const; // old ones too\n"
                        "    QString text() const { return \"wording // not a comment\"; }\n};\n"
                        "class Other {\n    void other();\n};"},
            {"Store.cpp", "void Store::load() {}"},
            {"Server.h", "class Store;\nvoid gone();\nstruct Server {\n    struct Answer {\n        QList<QByteArray> pieces;\n    };\n};"},
        };
        QCOMPARE(exists(name, sources), found);
    }

    // Every name the documents give in code marks is in the sources.
    void documentsNameWhatExists()
    {
        // When the variable is unset, root is empty, "/src" is normally not a folder, and the
        // check below fails instead of finding no sources.
        const QString root = qEnvironmentVariable("TESSRO_SOURCE_DIR");
        QVERIFY(QFileInfo(root + QStringLiteral("/src")).isDir());
        QHash<QString, QString> sources;
        // tests/support is read too, because the records name test-support members.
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
        // Fewer than 101 checked names means the pattern or the paths found next to nothing, which
        // would otherwise pass silently.
        QVERIFY(checked > 100);
        // A name repeated within one document is reported once. The same name in two documents
        // stays twice, since each entry carries its document.
        missing.removeDuplicates();
        if (!missing.isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 names in docs/ are not in src/:\n").arg(missing.size())
                             + missing.join(u'\n')));
    }
};

// The checks only read files, so the test needs no GUI application.
TESSRO_TEST_GUILESS_MAIN(TestDocNames)
} // namespace tst_docnames
#include "tst_docnames.moc"
