// Keeps two rules of the code that the compiler does not: settings are read
// and written only through the typed accessors of core/config, and a
// coroutine lambda captures nothing (its captures would live in the lambda
// object, which is gone by the time the coroutine resumes).
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include "SourceCode.h"
#include "TestPrograms.h"

namespace tst_runtimerules {

namespace {

using SourceCode::codeOnly;

// The end of the balanced group that opens at `open` ('(' or '{'), or -1.
qsizetype closingOf(const QString &code, qsizetype open)
{
    // The closing character follows from the opening one: '(' pairs with ')', anything else with
    // '}'. Depth starts at zero and the first step counts `open` itself, so for "(a(b))" with open
    // 0 the depth goes 1, 2, 1, 0 and the result is 5.
    const QChar opening = code[open];
    const QChar closing = opening == u'(' ? u')' : u'}';
    int depth = 0;
    for (qsizetype k = open; k < code.size(); ++k) {
        if (code[k] == opening)
            ++depth;
        else if (code[k] == closing && --depth == 0)
            return k;
    }
    // Reached when the group never closes, as in a file cut off inside a body; every caller then
    // drops the candidate.
    return -1;
}

// The lines of lambdas that capture something and whose body awaits or
// returns with co_await / co_return / co_yield.
QList<int> capturingCoroutineLambdas(const QString &text)
{
    // Comments and literals are blanked first, so a capture list inside a comment or a string, as
    // in two of the scanner rows, is never matched.
    const QString code = codeOnly(text);
    // A bracket pair with no bracket inside, plus any spaces after it. In "[[nodiscard]]" it
    // matches the inner "[nodiscard]", and in "v[i] = ..." it matches "[i] ". Both are dropped
    // below because no body brace follows them.
    static const QRegularExpression introducer(QStringLiteral("\\[([^\\[\\]]*)\\]\\s*"));
    // \G ties the match to the offset passed in, so only specifiers written right after the
    // parameters are stepped over. With none, it matches empty and leaves `at` where it was.
    static const QRegularExpression specifiers(QStringLiteral("\\G\\s*(?:(?:mutable|noexcept|constexpr)\\b\\s*)*"));
    static const QRegularExpression coroutine(QStringLiteral("\\bco_(?:await|return|yield)\\b"));
    QList<int> lines;
    auto it = introducer.globalMatch(code);
    while (it.hasNext()) {
        const auto match = it.next();
        // An empty introducer `[]` captures nothing and is allowed whatever its body holds.
        if (match.captured(1).trimmed().isEmpty())
            continue;
        qsizetype at = match.capturedEnd();
        // The parameter list is optional: `[&] mutable -> Task<>` has none. When a list is present
        // the scan jumps past its matching ')', and an unclosed list drops the candidate.
        if (at < code.size() && code[at] == u'(') {
            const qsizetype end = closingOf(code, at);
            if (end < 0)
                continue;
            at = end + 1;
        }
        at = specifiers.match(code, at).capturedEnd();
        // A trailing return type is stepped over by jumping to the next '{'. A ';' before that
        // brace means no body follows, so the candidate is dropped.
        if (code.mid(at, 2) == QStringLiteral("->")) {
            const qsizetype brace = code.indexOf(u'{', at);
            const qsizetype stop = code.indexOf(u';', at);
            if (brace < 0 || (stop >= 0 && stop < brace))
                continue;
            at = brace;
        }
        // Only a body brace makes this a lambda, which rules out subscripts, attributes and
        // brackets followed by anything else.
        if (at >= code.size() || code[at] != u'{')
            continue;
        const qsizetype end = closingOf(code, at);
        if (end > at && coroutine.match(code.mid(at, end - at)).hasMatch())
            lines << int(code.left(match.capturedStart()).count(u'\n')) + 1;
    }
    return lines;
}

// Whether a file may use the settings store itself.
bool mayUseStore(const QString &relative)
{
    // These are prefix tests: everything under core/config/ passes, and so does every file under
    // core/platform/ whose name begins with UserDefaults, UserDefaultsChanges.cpp included.
    return relative.startsWith(QLatin1String("core/config/")) || relative.startsWith(QLatin1String("core/platform/UserDefaults"));
}

// The lines of a file that reach the settings store directly.
QList<int> directSettingsUses(const QString &text)
{
    // Only qualified uses `UserDefaults::` count. They are searched in the blanked code, so
    // comments and strings that name the store are ignored.
    static const QRegularExpression use(QStringLiteral("\\bUserDefaults::"));
    const QString code = codeOnly(text);
    QList<int> lines;
    auto it = use.globalMatch(code);
    while (it.hasNext())
        lines << int(code.left(it.next().capturedStart()).count(u'\n')) + 1;
    // The include's path is a string literal, blanked in `code`: look for it in the text.
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"core/platform/UserDefaults\\.h\""),
                                           QRegularExpression::MultilineOption);
    auto inc = include.globalMatch(text);
    // MultilineOption lets '^' match at the start of every line, so each include line is found and
    // reported at its own 1-based line.
    while (inc.hasNext())
        lines << int(text.left(inc.next().capturedStart()).count(u'\n')) + 1;
    return lines;
}

QString read(const QString &path)
{
    QFile file(path);
    // An unreadable file reads as empty, so it reports nothing instead of failing the scan.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestRuntimeRules : public QObject {
    Q_OBJECT

private slots:
    void scanner_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("found");
        QTest::newRow("capture, awaits") << "auto f = [this](int a) -> QCoro::Task<> { co_await g(a); };" << 1;
        QTest::newRow("capture, co_return") << "Body b = [x]() -> QCoro::Task<int> {\n co_return x; };" << 1;
        QTest::newRow("mutable, no parameters") << "auto f = [&] mutable -> Task<> { co_await g(); };" << 1;
        QTest::newRow("no capture") << "auto f = [](int a) -> QCoro::Task<> { co_await g(a); };" << 0;
        QTest::newRow("capture, plain lambda calls a coroutine") << "auto f = [this](Token t) { return body(t); };" << 0;
        QTest::newRow("capture in a comment") << "// [this]() -> QCoro::Task<> { co_await g(); }\nint x;" << 0;
        QTest::newRow("capture in a string") << "auto s = \"[this]() -> Task<> { co_await g(); }\";" << 0;
        QTest::newRow("brace in a prefixed character") << "auto f = [this]() -> Task<> { if (c == u'}') co_await g(); };" << 1;
        QTest::newRow("subscript") << "v[i] = w[j]; co_await g();" << 0;
        QTest::newRow("attribute") << "[[nodiscard]] QCoro::Task<> f() { co_await g(); }" << 0;
    }

    void scanner()
    {
        QFETCH(QString, code);
        QFETCH(int, found);
        QCOMPARE(int(capturingCoroutineLambdas(code).size()), found);
    }

    void coroutineLambdasCaptureNothing()
    {
        // The sources are found through TESSRO_SOURCE_DIR. If that variable is unset the path
        // becomes "/src", and the isDir check must pass before any scan runs.
        const QString src = qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/src");
        QVERIFY(QFileInfo(src).isDir());
        QStringList faults;
        QDirIterator files(src, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            for (int line : capturingCoroutineLambdas(read(path)))
                faults << QStringLiteral("%1:%2").arg(QDir(src).relativeFilePath(path)).arg(line);
        }
        if (!faults.isEmpty())
            QFAIL(qPrintable(QStringLiteral("coroutine lambdas that capture (pass the values as parameters of a "
                                            "member or free coroutine instead):\n")
                             + faults.join(u'\n')));
    }

    void settingsOnlyThroughConfig()
    {
        const QString src = qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/src");
        QVERIFY(QFileInfo(src).isDir());
        QStringList faults;
        int allowed = 0;
        QDirIterator files(src, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = QDir(src).relativeFilePath(path);
            const QList<int> lines = directSettingsUses(read(path));
            // Uses inside the allowed files are counted rather than reported, for the check after
            // the loop.
            if (mayUseStore(relative)) {
                allowed += int(lines.size());
                continue;
            }
            for (int line : lines)
                faults << QStringLiteral("%1:%2").arg(relative).arg(line);
        }
        // Without any allowed use, the scan could pass while proving nothing, for example with the
        // wrong source root or a pattern that no longer matches.
        QVERIFY(allowed > 0);  // the scan sees the accessors themselves
        if (!faults.isEmpty())
            QFAIL(qPrintable(QStringLiteral("settings read or written outside core/config (add a typed accessor to "
                                            "Settings instead):\n")
                             + faults.join(u'\n')));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestRuntimeRules)
} // namespace tst_runtimerules
#include "tst_runtimerules.moc"
