// Keeps collaborators handed, not fetched: no object with static storage may
// serve as a process-wide accessor (a static handed out by reference or
// address), a pointer to "the" instance, or a hook slot (a static
// std::function, or function pointer, that callers set to replace
// behaviour), except the seams in front of the platform that
// docs/architecture.md names under "Who hands what to whom"; and the window's
// parts take what they share as one WindowPieces, not piece by piece.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include "SourceCode.h"
#include "TestPrograms.h"

namespace tst_seams {

namespace {

// What may stay process-wide, by "file: name" of the static (file from src/),
// each with the mark under which the map names it. Keep this list and the
// map's paragraph in step: the test checks that every mark is there.
struct Seam {
    // This is compared with "file: name" built from each finding, so one entry allows every static
    // of that name in that file.
    const char *place;
    // everySeamIsInTheMap searches for it in backquotes in the map's section. Several places may
    // share one mark, as the two TextDialogs entries do.
    const char *mark;
};
// Each entry works both ways: it lets a finding pass, and it must still be found, or
// sourcesHoldNoNewProcessWideObject reports it as gone.
const Seam seams[] = {
    // The desktop: opening, revealing, the clipboard; a test installs a recorder.
    {"ui/widgets/Desktop.cpp: desktop", "Desktop::install"},
    {"ui/widgets/Desktop.cpp: system", "Desktop::shared"},
    {"ui/widgets/TextClipboard.cpp: clipboard", "TextClipboard::system"},
    // The views' clock.
    {"ui/widgets/ViewClock.cpp: clock", "ViewClock::shared"},
    // Per thread: the network access manager, the engine client's kept
    // connections and its one deadline timer.
    {"core/platform/NetworkManager.cpp: manager", "Network::shared"},
    {"core/net/KeptConnections.h: pool", "KeptConnections::ofThisThread"},
    {"core/net/EngineDeadlines.cpp: deadlines", "EngineDeadlines::ofThisThread"},
    // The one settings file and the watcher of its changes.
    {"core/platform/UserDefaults.cpp: store", "UserDefaults::filePath"},
    {"core/platform/UserDefaultsChanges.cpp: changes", "UserDefaultsChanges::shared"},
    // The audio output and the file dialogs, replaced in tests.
    {"core/platform/AudioPlayback.cpp: made", "AudioPlayback::setFactory"},
    {"ui/pages/text/TextDialogs.cpp: pick", "TextDialogs::install"},
    {"ui/pages/text/TextDialogs.cpp: save", "TextDialogs::install"},
    {"ui/widgets/ResultFiles.cpp: dialog", "ResultFiles::setSaveDialog"},
    // Facts and tools of the computer that a test points elsewhere.
    {"core/config/Settings.cpp: computerNameOverride", "Settings::setHostFactsForTesting"},
    {"core/config/Settings.cpp: networkNamesOverride", "Settings::setHostFactsForTesting"},
    {"core/engines/music/MusicEngines.cpp: program", "MusicEngines::setFFmpegProgramForTesting"},
    {"core/engines/music/MusicEnginesInstall.cpp: host", "MusicEngines::setRepositoryHostForTesting"},
    {"core/engines/music/MusicEnginesInstall.cpp: program", "MusicEngines::setGitProgramForTesting"},
    {"core/engines/music/MusicEnginesInstall.cpp: ms", "MusicEngines::setWatchIntervalForTesting"},
    {"core/engines/audio/VoiceSamples.cpp: folder", "VoiceSamples::setVoicesFolder"},
    {"core/kit/KitLanguage.cpp: list", "KitLanguage::setAppLanguages"},
    {"core/platform/SetupTools.cpp: download", "UVDownload::shared"},
    // Caches of what can be read again.
    {"ui/widgets/ThumbnailCache.cpp: cache", "ThumbnailCache"},
    {"ui/widgets/ImageCache.cpp: cache", "ImageCache"},
    {"core/engines/audio/WaveformLevels.cpp: entries", "WaveformLevels"},
    {"core/engines/remote/CloudImages.cpp: table", "CloudImages::Learned"},
    {"core/platform/LocaleTexts.cpp: formats", "LocaleTexts"},
    // Application objects that stay process-wide for now.
    {"ui/pages/image/ImageViewerWindow.cpp: open", "ImageViewerWindow::find"},
    {"ui/app/UiScript.cpp: tray", "UiScript::trayIcon"},
    {"core/service/JobStore.cpp: writer", "JobStore::saveJobs"},
};

// A variable with static storage: at namespace scope, a class's static
// member, or a function's static or thread_local.
struct Static {
    // The 1-based line of the declaration's first character, as in the expected output of the
    // scanner rows.
    int line = 0;
    QString name;
    // Everything before the name, storage keywords included, for example "static QCache<QString,
    // Entry>".
    QString type;
    bool local = false;
    // An index into Scanned::functions. It ties a local to the returns of its own body, so a local
    // of the same name in another function does not count.
    int function = -1;  // for a local: the function (or lambda) it is declared in
};

// A function or lambda body and whether it returns a reference or a pointer.
struct Function {
    // True when the head before the body's '{' shows '&' or '*' in its return type. Returning a
    // static from such a body hands that static out.
    bool handsOutReference = false;
};

struct Return {
    // The index of the innermost function or lambda body that holds the return. Blocks such as if
    // or for take their function's index.
    int function = -1;
    QString name;
    // `return *name;` leaves this false and is judged only by the function's return type.
    bool address = false;  // `return &name;`
};

struct Scanned {
    QList<Static> statics;
    QList<Function> functions;
    QList<Return> returns;
};

// Blanks every group from `open` to its matching `close`, both brackets included, and keeps the
// length so that indices still point into the original. It reads `text` while writing `out`, which
// keeps the depth count correct. For example, flattened("QList<int> x", '<', '>') gives "QList",
// six spaces and "x". A closing bracket with no opening one before it stays.
QString flattened(const QString &text, QChar open, QChar close)
{
    QString out = text;
    int depth = 0;
    for (qsizetype k = 0; k < out.size(); ++k) {
        const QChar c = text[k];
        if (c == open) {
            ++depth;
        } else if (c == close && depth > 0) {
            --depth;
            out[k] = u' ';
            continue;
        }
        if (depth > 0)
            out[k] = u' ';
    }
    return out;
}

// The text with template arguments blanked (a '<' of a comparison only
// blanks to the end of its statement, which names no declaration).
QString withoutTemplateArguments(const QString &text) { return flattened(text, u'<', u'>'); }

// Whether a body's head (what stands before its '{') returns a reference or a pointer.
bool returnsReference(const QString &head)
{
    // A trailing return type: the text after a '->' that follows a ')', with no parenthesis after
    // the arrow.
    static const QRegularExpression trailing(QStringLiteral("\\)[^()]*->([^()]*)$"));
    // Brackets are blanked so a capture `[&]` does not count. Template arguments are blanked so
    // `QList<int *>` is not read as a pointer return.
    const QString flat = withoutTemplateArguments(flattened(head, u'[', u']'));
    if (const auto match = trailing.match(flat); match.hasMatch())
        return match.captured(1).contains(u'&') || match.captured(1).contains(u'*');
    const qsizetype open = flat.indexOf(u'(');
    const QString before = flat.left(open < 0 ? flat.size() : open);
    // Otherwise the return type is whatever stands before the first '('. "Window
    // &Window::shared()" gives "Window &Window::shared" and so true. A head with no '(' is read
    // whole.
    return before.contains(u'&') || before.contains(u'*');
}

// The type and name a declaration statement (from its first specifier to
// before its initialiser or ';') declares; empty when it declares a function
// (in a function's body a '(' after the name initialises a variable).
std::optional<std::pair<QString, QString>> declared(const QString &statement, bool inBody)
{
    static const QRegularExpression functionPointer(QStringLiteral("\\(\\s*\\*\\s*([A-Za-z_]\\w*)\\s*\\)\\s*\\("));
    // Template arguments are blanked so the parentheses of `std::function<void(int)>` are neither
    // a call nor a function pointer.
    const QString flat = withoutTemplateArguments(statement);
    // `void (*hook)(int)`, but not a function that takes one as a parameter.
    if (const auto match = functionPointer.match(flat); match.hasMatch() && match.capturedStart() == flat.indexOf(u'('))
        return std::pair{QStringLiteral("function pointer"), match.captured(1)};
    qsizetype cut = flat.size();
    // The name ends at the first initialiser or bracket: '=', '(', '{' or '[', the last for an
    // array such as `names[]`.
    for (QChar c : {u'=', u'(', u'{', u'['}) {
        const qsizetype at = flat.indexOf(c);
        if (at >= 0 && at < cut)
            cut = at;
    }
    // Outside a body this makes `static Clock &fromSettings(...)` a function. Inside a body,
    // `static QCache<QString, Entry> cache(1024)` stays a variable.
    if (cut < flat.size() && flat[cut] == u'(' && !inBody)
        return std::nullopt;
    static const QRegularExpression lastName(QStringLiteral("([A-Za-z_]\\w*)\\s*$"));
    // The last identifier before the cut is the name: "static Store *made" gives made.
    const auto match = lastName.match(flat.left(cut));
    if (!match.hasMatch())
        return std::nullopt;
    // The type is cut from the unflattened statement at the same offset, which works because
    // flattening keeps the length, so the type keeps its template arguments. simplified() folds
    // line breaks and runs of spaces.
    const QString type = statement.left(match.capturedStart(1)).simplified();
    // A statement of one word, such as the assignment `counter = 1` or a lone macro, declares
    // nothing.
    if (type.isEmpty())
        return std::nullopt;
    return std::pair{type, match.captured(1)};
}

// Walks the code (comments, literals and directives blanked) scope by scope
// and notes the variables with static storage, the bodies and their returns.
Scanned scan(const QString &code)
{
    // Space covers namespace and extern blocks, Class covers a class body, and Body covers every
    // function, lambda or block body. Only the innermost kind decides how a statement is read.
    enum Kind { Space, Class, Body };
    struct Scope {
        Kind kind;
        // The index into Scanned::functions for a Body scope, or -1 for Space and Class.
        int function;
    };
    // Matched on the raw statement. `extern "C"` ends in `extern` once its literal is blanked.
    static const QRegularExpression namespaceHead(QStringLiteral("(\\bnamespace\\b[\\w\\s:]*|\\bextern\\s*)$"));
    static const QRegularExpression enumHead(QStringLiteral("\\benum\\b"));
    // A class head at the end of the statement: a keyword, a name, an optional second word, an
    // optional final and an optional base list with no parentheses or braces.
    static const QRegularExpression classHead(
        QStringLiteral("(^|[\\s;:)])(class|struct|union)\\s+[\\w:]+(\\s+[\\w:]+)?(\\s+final)?\\s*(:[^(){};]*)?$"));
    // A lambda head at the end of the statement: ']' followed by optional parameters with one
    // level of nested parentheses, then specifiers and a trailing return type.
    static const QRegularExpression lambdaHead(
        QStringLiteral("\\]\\s*(\\([^()]*(\\([^()]*\\)[^()]*)*\\))?\\s*((mutable|noexcept|constexpr)\\s*)*(->[^;]*)?$"));
    // A ')' followed by ':' but not '::' means a constructor's member initialiser list has begun.
    static const QRegularExpression memberInitialiser(QStringLiteral("\\)\\s*:(?!:)"));
    // These words may end a function head right before its '{', so `) const {` is not taken for a
    // member's brace initialiser.
    static const QRegularExpression bodySpecifier(QStringLiteral("\\b(const|override|final|noexcept|mutable)\\s*$"));
    // Leading `label:` prefixes are skipped, and DotMatchesEverything lets a declaration span
    // several lines.
    static const QRegularExpression localStatic(QStringLiteral("^(?:[A-Za-z_]\\w*\\s*:(?!:)\\s*)*((?:static|thread_local)\\b.*)$"),
                                                QRegularExpression::DotMatchesEverythingOption);
    // In a class, any statement containing `static`, optionally after `inline`. The capture starts
    // at the keyword, so the reported line is the keyword's line.
    static const QRegularExpression memberStatic(QStringLiteral("\\b((?:inline\\s+)?static\\b.*)$"),
                                                 QRegularExpression::DotMatchesEverythingOption);
    // A statement holding any of these words is not a variable declaration at namespace scope, for
    // example `static_assert(...)` or `using Hook = ...`.
    static const QRegularExpression notAVariable(QStringLiteral(
        "\\b(using|typedef|template|extern|friend|enum|class|struct|union|namespace|return|operator|static_assert)\\b"));
    // Only a bare name that is returned matches: `return slot;`, `return &log;` or `return
    // *made;`. `return registry();` ends in ')' and does not match.
    static const QRegularExpression returned(QStringLiteral("(?:^|[)\\s])return\\s*([&*]?)\\s*([A-Za-z_]\\w*)\\s*$"));

    Scanned scanned;
    QList<Scope> scopes;
    const qsizetype n = code.size();
    // Where the current statement began: just after the last ';', '{' or '}' that ended a
    // statement.
    qsizetype start = 0;
    // The parenthesis depth. Inside parentheses no ';' or brace ends a statement, so `for (;;)`
    // stays whole, and a lambda passed as an argument is read as part of its call, not as a body.
    int paren = 0;
    auto innermost = [&]() -> const Scope * { return scopes.isEmpty() ? nullptr : &scopes.last(); };
    auto inBody = [&] { return innermost() && innermost()->kind == Body; };
    auto atNamespaceScope = [&] { return !innermost() || innermost()->kind == Space; };
    auto inClass = [&] { return innermost() && innermost()->kind == Class; };
    // Skips the brace group that opens at `open` and what follows up to its ';'.
    auto skipInitialiser = [&](qsizetype open) {
        int depth = 0;
        qsizetype k = open;
        for (; k < n; ++k) {
            if (code[k] == u'{')
                ++depth;
            else if (code[k] == u'}' && --depth == 0)
                break;
        }
        // The ';' after the group ends the declaration. For `static const QList<int> list{1, 2,
        // 3};` the scan resumes after that ';', so the initialiser's braces never open a scope.
        // With no ';' the rest of the code is skipped.
        const qsizetype semicolon = code.indexOf(u';', k);
        return semicolon < 0 ? n : semicolon;
    };
    auto note = [&](const QString &statement, qsizetype at, bool local) {
        // `local` also serves as the body flag of declared(), so only locals may be
        // direct-initialised with '('.
        const auto found = declared(statement, local);
        if (!found)
            return;
        Static variable;
        variable.line = SourceCode::lineAt(code, at);
        variable.type = found->first;
        variable.name = found->second;
        variable.local = local;
        // Members and namespace-scope variables get -1, so a return of their name in any body of
        // the file can hand them out.
        variable.function = local && innermost() ? innermost()->function : -1;
        scanned.statics << variable;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = code[i];
        if (c == u'(')
            ++paren;
        else if (c == u')')
            --paren;
        // Only a ';', '{' or '}' outside parentheses ends a statement. Every other character just
        // extends it.
        if (paren > 0 || (c != u';' && c != u'{' && c != u'}'))
            continue;
        qsizetype statementAt = start;
        // Leading whitespace, including the newline after the previous ';', is skipped so the
        // recorded line is the declaration's own line.
        while (statementAt < i && code[statementAt].isSpace())
            ++statementAt;
        const QString statement = code.mid(statementAt, i - statementAt).trimmed();
        if (c == u'}') {
            // A '}' closes the innermost scope, and a stray one with no scope open is ignored. Any
            // text before it that has no ';' is dropped.
            if (!scopes.isEmpty())
                scopes.removeLast();
            start = i + 1;
            continue;
        }
        if (c == u'{') {
            if (inBody()) {
                // A local static with a brace initialiser is noted here, at its '{', and
                // everything up to its ';' is skipped.
                if (const auto match = localStatic.match(statement); match.hasMatch()) {
                    note(match.captured(1), statementAt + match.capturedStart(1), true);
                    i = skipInitialiser(i);
                    start = i + 1;
                    continue;
                }
                if (lambdaHead.match(withoutTemplateArguments(statement)).hasMatch()) {
                    // Only the part from the last ']' is the lambda's head, so the capture list is
                    // not read as a return type.
                    scanned.functions << Function{returnsReference(statement.mid(statement.lastIndexOf(u']')))};
                    scopes << Scope{Body, int(scanned.functions.size() - 1)};
                } else {
                    // An if, a for or a plain block takes its function's index, so a return inside
                    // it still belongs to that function.
                    scopes << Scope{Body, innermost()->function};
                }
                start = i + 1;
                continue;
            }
            // Heads are matched with brackets and template arguments blanked, so attributes and
            // `<...>` cannot confuse the patterns.
            const QString flat = withoutTemplateArguments(flattened(statement, u'[', u']'));
            if (namespaceHead.match(statement).hasMatch()) {
                scopes << Scope{Space, -1};
            } else if (enumHead.match(flat).hasMatch()) {
                // An enum body is skipped whole, so its enumerators are never read as variables.
                i = skipInitialiser(i);
            } else if (classHead.match(flat).hasMatch()) {
                // A class body opens a Class scope, where only static members are noted.
                scopes << Scope{Class, -1};
                start = i + 1;
                continue;
            } else if (flat.contains(u')') || flat.contains(QStringLiteral("->"))) {
                // A member's brace initialiser in a constructor's list: `: m_a{1} {`.
                if (memberInitialiser.match(flat).hasMatch() && i > 0) {
                    qsizetype k = i - 1;
                    while (k > 0 && code[k].isSpace())
                        --k;
                    // Ten characters back are enough to hold `override` or `noexcept`.
                    const qsizetype from = qMax<qsizetype>(0, k - 9);
                    if ((code[k].isLetterOrNumber() || code[k] == u'_' || code[k] == u'>')
                        && !bodySpecifier.match(code.mid(from, k + 1 - from)).hasMatch()) {
                        int depth = 0;
                        for (; i < n; ++i) {
                            if (code[i] == u'{')
                                ++depth;
                            else if (code[i] == u'}' && --depth == 0)
                                break;
                        }
                        // Going on without resetting `start` lets the initialiser become part of
                        // the constructor's head.
                        continue;  // the statement goes on to the body
                    }
                }
                scanned.functions << Function{returnsReference(statement)};
                scopes << Scope{Body, int(scanned.functions.size() - 1)};
            } else {
                // A variable with a brace initialiser, a default member initialiser.
                if (atNamespaceScope() && !notAVariable.match(statement).hasMatch()) {
                    note(statement, statementAt, false);
                } else if (inClass()) {
                    if (const auto match = memberStatic.match(statement); match.hasMatch())
                        note(match.captured(1), statementAt + match.capturedStart(1), false);
                }
                i = skipInitialiser(i);
            }
            start = i + 1;
            continue;
        }
        // A ';' ends a statement.
        if (inBody()) {
            // In a body, a ';' ends either a local static or a possible `return name`. Every other
            // statement is ignored.
            if (const auto match = localStatic.match(statement); match.hasMatch()) {
                note(match.captured(1), statementAt + match.capturedStart(1), true);
            } else if (const auto match = returned.match(statement); match.hasMatch()) {
                scanned.returns << Return{innermost()->function, match.captured(2), match.captured(1) == u"&"};
            }
        } else if (inClass()) {
            // Class statements without static, like `std::function<void()> m_done;`, are plain
            // members and are never noted.
            if (const auto match = memberStatic.match(statement); match.hasMatch())
                note(match.captured(1), statementAt + match.capturedStart(1), false);
        } else if (!statement.isEmpty() && !notAVariable.match(statement).hasMatch()) {
            note(statement, statementAt, false);
        }
        start = i + 1;
    }
    return scanned;
}

// Whether a declared type is const or constexpr (a pointer: the pointer itself).
bool isConstant(const QString &type)
{
    static const QRegularExpression constant(QStringLiteral("\\b(const|constexpr)\\b"));
    const QString flat = withoutTemplateArguments(type);
    if (flat.contains(QStringLiteral("constexpr")))
        return true;
    // For a pointer, only the text after the last '*' counts: `const char *` is a mutable pointer
    // and not constant, while `const char *const` is. Template arguments are blanked first, so
    // `QPointer<const X>` is not constant.
    const qsizetype star = flat.lastIndexOf(u'*');
    return constant.match(star < 0 ? flat : flat.mid(star)).hasMatch();
}

bool isHook(const Static &variable, const QSet<QString> &functionAliases)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z_]\\w*"));
    // A hook is a function pointer found by declared(), or any type that mentions std::function,
    // even inside template arguments. A type is also a hook when any of its words is a known
    // function alias, so "static Opener" is one through the word Opener.
    if (variable.type == u"function pointer" || variable.type.contains(QStringLiteral("std::function")))
        return true;
    for (auto words = word.globalMatch(variable.type); words.hasNext();)
        if (functionAliases.contains(words.next().captured()))
            return true;
    return false;
}

bool isPointer(const QString &type)
{
    static const QRegularExpression owner(
        QStringLiteral("\\b(QPointer|QSharedPointer|QWeakPointer|QScopedPointer|shared_ptr|unique_ptr|weak_ptr)\\b"));
    static const QRegularExpression characters(QStringLiteral("\\b(char|char8_t|char16_t|char32_t|wchar_t)\\b"));
    // Owning and guarding pointer classes count anywhere in the type, so `QHash<QUuid,
    // QPointer<Viewer>>` is a pointer. A raw '*' counts only outside template arguments, and not
    // when the type names a character type, which leaves `const char *` strings out.
    if (owner.match(type).hasMatch())
        return true;
    const QString flat = withoutTemplateArguments(type);
    return flat.contains(u'*') && !characters.match(flat).hasMatch();
}

// The names of aliases of a function type in `text`: `using Hook =
// std::function<…>`, `using Hook = void (*)(…)`, their typedefs, and aliases
// of those (added to `aliases`, which may hold names from other files).
void addFunctionAliases(const QString &text, QSet<QString> &aliases)
{
    // Matches `using Name = std::function<...>`, or any `using` whose type contains the `(*)(` of
    // a function pointer.
    static const QRegularExpression function(QStringLiteral(
        "\\busing\\s+([A-Za-z_]\\w*)\\s*=\\s*(?:const\\s+)?(?:std::function\\s*<|[^;]*\\(\\s*\\*\\s*\\)\\s*\\()"));
    static const QRegularExpression pointerTypedef(QStringLiteral("\\btypedef\\b[^;]*\\(\\s*\\*\\s*([A-Za-z_]\\w*)\\s*\\)\\s*\\("));
    static const QRegularExpression functionTypedef(QStringLiteral("\\btypedef\\s+std::function\\s*<[^;]*>\\s*([A-Za-z_]\\w*)\\s*;"));
    // A plain rename, `using A = ns::B;`, which is followed below only when B is already an alias.
    static const QRegularExpression renamed(QStringLiteral("\\busing\\s+([A-Za-z_]\\w*)\\s*=\\s*(?:[A-Za-z_]\\w*::)*([A-Za-z_]\\w*)\\s*;"));
    const QString code = SourceCode::codeOnly(text);
    for (const QRegularExpression *pattern : {&function, &pointerTypedef, &functionTypedef})
        for (auto found = pattern->globalMatch(code); found.hasNext();)
            aliases.insert(found.next().captured(1));
    // The loop repeats until a pass adds nothing, so chains resolve in any order. With `using A =
    // B; using B = Hook;` the first pass adds B and the second adds A. Each pass either grows the
    // set from a finite list of renames or ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (auto found = renamed.globalMatch(code); found.hasNext();) {
            const auto match = found.next();
            if (aliases.contains(match.captured(2)) && !aliases.contains(match.captured(1))) {
                aliases.insert(match.captured(1));
                grew = true;
            }
        }
    }
}

// "line: name: why" for every static in `text` that makes something
// process-wide: a hook slot, a pointer to an object, or an object a
// function hands out by reference or address.
QStringList processWideStatics(const QString &text, const QSet<QString> &functionAliases)
{
    // Directives are blanked as well, so a directive's braces or ';' cannot open or end a
    // statement in scan().
    const QString code = SourceCode::withoutDirectives(SourceCode::codeOnly(text));
    const Scanned scanned = scan(code);
    QStringList found;
    // Qt's own process-wide accessor.
    static const QRegularExpression globalStatic(
        QStringLiteral("\\bQ_GLOBAL_STATIC(?:_WITH_ARGS)?\\s*\\(\\s*[^,]+,\\s*([A-Za-z_]\\w*)"));
    // Q_GLOBAL_STATIC names its accessor in its second argument. Every use is reported whatever
    // the type, because it declares an accessor to the object.
    for (auto it = globalStatic.globalMatch(code); it.hasNext();) {
        const auto match = it.next();
        found << QStringLiteral("%1: %2: a static handed out by reference")
                     .arg(SourceCode::lineAt(code, match.capturedStart()))
                     .arg(match.captured(1));
    }
    for (const Static &variable : scanned.statics) {
        // Constants are skipped before any rule, so a const table is allowed even when it is
        // returned by reference (the "constant table" row).
        if (isConstant(variable.type))
            continue;
        QString why;
        // A static that matches more than one rule is reported once, checking hook first, then
        // pointer, then handed out.
        if (isHook(variable, functionAliases)) {
            why = QStringLiteral("a hook slot");
        } else if (isPointer(variable.type)) {
            why = QStringLiteral("a static pointer to an object");
        } else {
            for (const Return &back : scanned.returns) {
                // A return counts by name only. For a local it must also come from the same
                // function, while a namespace or member static matches returns anywhere in the
                // file.
                if (back.name != variable.name || (variable.local && back.function != variable.function))
                    continue;
                // `return &name` hands the static out by itself. `return name` does so only when
                // its function returns a reference or a pointer, so `QString told()` returning
                // `said` by value stays allowed.
                if (back.address || (back.function >= 0 && scanned.functions[back.function].handsOutReference)) {
                    why = QStringLiteral("a static handed out by reference");
                    break;
                }
            }
        }
        if (!why.isEmpty())
            found << QStringLiteral("%1: %2: %3").arg(variable.line).arg(variable.name, why);
    }
    return found;
}

QString read(const QString &path)
{
    QFile file(path);
    // An unreadable file reads as empty and yields no findings.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList sourceFiles(const QString &src)
{
    QStringList files;
    QDirIterator it(src, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Sorting gives faults a fixed order, whatever order the directory walk yields.
    files.sort();
    return files;
}

// The type names of the pieces the window's parts share, as WindowPieces'
// fields hold them (a pointer or a shared pointer); the store counts also as
// its read side and as itself.
QStringList windowPieceTypes(const QString &handle)
{
    // Matches a field line: `std::shared_ptr<T> name` or `T *name`, ending in '=' or ';'. The type
    // must be one word, so a qualified type is not matched.
    static const QRegularExpression field(QStringLiteral("^\\s*(?:std::shared_ptr<(\\w+)>|(\\w+)\\s*\\*)\\s*\\w+\\s*[=;]"),
                                          QRegularExpression::MultilineOption);
    QStringList types;
    for (auto it = field.globalMatch(SourceCode::codeOnly(handle)); it.hasNext();) {
        const auto match = it.next();
        // Exactly one of the two groups is filled, depending on which form matched.
        types << (match.captured(1).isEmpty() ? match.captured(2) : match.captured(1));
    }
    // A JobActions field stands for JobSource and JobStore too, so taking JobSource next to
    // Workspace counts as two pieces taken apart.
    if (types.contains(QStringLiteral("JobActions")))
        types << QStringLiteral("JobSource") << QStringLiteral("JobStore");
    return types;
}

// "line: Class: Type, Type" for every constructor `code` declares that takes
// more than one of the window's pieces (`types`) as parameters of their own.
QStringList separatePieces(const QString &text, const QStringList &types)
{
    // With blanked code, commented-out constructors stay unseen (the "functions, calls and
    // comments" row).
    const QString code = SourceCode::codeOnly(text);
    // Matches a class or struct name followed by its '{' with no ';', brace or parenthesis in
    // between, so forward declarations do not count.
    static const QRegularExpression classHead(QStringLiteral("\\b(?:class|struct)\\s+(\\w+)\\b[^;{()]*\\{"));
    QStringList found;
    for (auto classes = classHead.globalMatch(code); classes.hasNext();) {
        const QString name = classes.next().captured(1);
        // A constructor declaration starts its line with the class name and '(', after an optional
        // `explicit`. So `new Page(...)`, `Page::make(` and `View::View(` do not match. The search
        // covers the whole file, not only the class body.
        const QRegularExpression constructor(QStringLiteral("^[ \\t]*(?:explicit\\s+)?%1\\s*\\(").arg(name),
                                             QRegularExpression::MultilineOption);
        for (auto it = constructor.globalMatch(code); it.hasNext();) {
            const auto match = it.next();
            // The parameters up to the matching parenthesis, split at the commas outside brackets.
            QStringList parameters{QString()};
            int depth = 0;
            // The loop stops when the depth drops below zero at the list's closing ')'. Commas
            // split only at depth zero, so "JobActions *store, Workspace &workspace, QWidget
            // *parent = nullptr" gives three parameters, while the comma in
            // `std::function<void(int, int)>` is no split.
            for (qsizetype k = match.capturedEnd(); k < code.size() && depth >= 0; ++k) {
                const QChar c = code[k];
                if (c == u'(' || c == u'<' || c == u'{' || c == u'[')
                    ++depth;
                else if (c == u')' || c == u'>' || c == u'}' || c == u']')
                    --depth;
                if (depth == 0 && c == u',')
                    parameters << QString();
                else if (depth >= 0)
                    parameters.last() += c;
            }
            QStringList pieces;
            // Each parameter adds at most one type: the first of `types` found in it as a whole
            // word. A shared pointer to a piece therefore counts as that piece.
            for (const QString &parameter : std::as_const(parameters))
                for (const QString &type : types)
                    if (parameter.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(type)))) {
                        pieces << type;
                        break;
                    }
            // One piece taken apart is allowed, as in the "the handle and one piece of its own"
            // row. Two or more are reported.
            if (pieces.size() > 1)
                found << QStringLiteral("%1: %2: %3")
                             .arg(code.left(match.capturedStart()).count(u'\n') + 1)
                             .arg(name, pieces.join(QStringLiteral(", ")));
        }
    }
    return found;
}

} // namespace

class TestSeams : public QObject {
    Q_OBJECT

private slots:
    void scanner_data()
    {
        // Each row's expected text is its findings joined by newlines. An empty string means the
        // code is allowed.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("found");
        // Refused.
        QTest::newRow("function-static hook")
            << "void Pages::open(int page)\n{\n    static std::function<void(int)> hook;\n    if (hook)\n        hook(page);\n}\n"
            << "3: hook: a hook slot";
        QTest::newRow("hook behind an alias")
            << "using Opener = std::function<void(int)>;\nOpener &opener()\n{\n    static Opener slot;\n    return slot;\n}\n"
            << "4: slot: a hook slot";
        QTest::newRow("alias of an alias, typedef'd pointer")
            << "typedef void (*Raw)(int);\nusing Opener = Raw;\nnamespace {\nOpener opener = nullptr;\n}\n"
            << "4: opener: a hook slot";
        QTest::newRow("function pointer")
            << "namespace {\nint (*compare)(int, int) = nullptr;\n}\nvoid f() { static void (*done)() = nullptr; }\n"
            << "2: compare: a hook slot\n4: done: a hook slot";
        QTest::newRow("accessor of a function static")
            << "Window &Window::shared()\n{\n    static Window window;\n    return window;\n}\n"
            << "3: window: a static handed out by reference";
        QTest::newRow("accessor of a direct-initialised static")
            << "QCache<QString, Entry> &entries()\n{\n    static QCache<QString, Entry> cache(1024);\n    return cache;\n}\n"
            << "3: cache: a static handed out by reference";
        QTest::newRow("accessor of a made pointer")
            << "Store &Store::instance()\n{\n    static Store *made = new Store;\n    return *made;\n}\n"
            << "3: made: a static pointer to an object";
        QTest::newRow("accessor inline in a class, per thread")
            << "class Pool {\npublic:\n    static Pool &ofThisThread()\n    {\n        thread_local Pool pool;\n        return pool;\n    }\n};\n"
            << "5: pool: a static handed out by reference";
        QTest::newRow("accessor by address")
            << "Log *Log::current()\n{\n    static Log log;\n    return &log;\n}\n"
            << "3: log: a static handed out by reference";
        QTest::newRow("namespace object handed out")
            << "namespace {\nRegistry registry;\n}\nRegistry &registryOf() { return registry; }\n"
            << "2: registry: a static handed out by reference";
        QTest::newRow("newest instance, member and definition")
            << "class MainWindow : public QMainWindow {\n    Q_OBJECT\npublic:\n    MainWindow();\nprivate:\n"
               "    static MainWindow *s_newest;\n};\nMainWindow *MainWindow::s_newest = nullptr;\n"
               "MainWindow::MainWindow() : QMainWindow(nullptr), m_a{1} { s_newest = this; }\n"
            << "6: s_newest: a static pointer to an object\n8: s_newest: a static pointer to an object";
        QTest::newRow("newest instance in a QPointer")
            << "namespace {\nQPointer<Workspace> newest;\n}\nWorkspace::Workspace() { newest = this; }\n"
            << "2: newest: a static pointer to an object";
        QTest::newRow("Qt's global static")
            << "namespace {\nQ_GLOBAL_STATIC(Registry, registry)\n}\nRegistry *theRegistry() { return registry(); }\n"
            << "2: registry: a static handed out by reference";
        QTest::newRow("a table of open windows")
            << "QHash<QUuid, QPointer<Viewer>> &windows()\n{\n    static QHash<QUuid, QPointer<Viewer>> open;\n    return open;\n}\n"
            << "3: open: a static pointer to an object";
        // The '}' inside the character literal must be blanked, or it would close the function's
        // scope too early.
        QTest::newRow("after a prefixed brace literal")
            << "void f(QChar c)\n{\n    if (c == u'}')\n        return;\n    static std::function<void()> hook;\n}\n"
            << "5: hook: a hook slot";
        // Allowed.
        QTest::newRow("constant table")
            << "const QList<int> &Shares::all()\n{\n    static const QList<int> list{1, 2, 3};\n    return list;\n}\n"
               "namespace {\nconstexpr int limit = 3;\nconst char *const names[] = {\"a\", \"b\"};\n}\n"
            << "";
        // `said` is returned by value and `counter` is never returned, so neither is handed out.
        QTest::newRow("static kept inside, returned as a copy")
            << "QString told()\n{\n    static QString said;\n    said += u'x';\n    return said;\n}\nint counter = 0;\n"
            << "";
        QTest::newRow("members, parameters and locals")
            << "class Job {\n    std::function<void()> m_done;\n    static Job *make(int kind);\n    static void setHook(std::function<void()> hook);\n};\n"
               "void run() { std::function<void()> done = [] {}; Job *job = Job::make(1); }\n"
            << "";
        QTest::newRow("in comments and strings")
            << "// static std::function<void()> hook;\nconst char *text = \"static Foo *s_last;\";\n/* static Window w; return w; */\n"
            << "";
        QTest::newRow("static member functions and asserts")
            << "struct Clock {\n    static std::shared_ptr<Clock> system();\n    static Clock &fromSettings(const Settings &settings);\n};\n"
               "static_assert(sizeof(int) == 4);\nstatic int helper(int a) { return a; }\n"
            << "";
    }

    void scanner()
    {
        QFETCH(QString, code);
        QFETCH(QString, found);
        QSet<QString> aliases;
        // Aliases come from the row itself, because the alias rows need them.
        addFunctionAliases(code, aliases);
        QCOMPARE(processWideStatics(code, aliases).join(u'\n'), found);
    }

    // Nothing under src/ holds a collaborator process-wide beyond the seams
    // the map names.
    void sourcesHoldNoNewProcessWideObject()
    {
        const QString src = qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/src");
        QVERIFY(QFileInfo(src).isDir());
        const QStringList files = sourceFiles(src);
        // Aliases are gathered from every file before any scan, so an alias declared in a header
        // is known when a source file uses it.
        QSet<QString> aliases;
        for (const QString &path : files)
            addFunctionAliases(read(path), aliases);
        QSet<QString> allowed;
        for (const Seam &seam : seams)
            allowed.insert(QString::fromLatin1(seam.place));
        QStringList faults;
        QSet<QString> seen;
        for (const QString &path : files) {
            const QString relative = QDir(src).relativeFilePath(path);
            for (const QString &finding : processWideStatics(read(path), aliases)) {
                // The finding's second field is the static's name, so a key such as
                // "ui/widgets/Desktop.cpp: desktop" is looked up. Every finding of that name in
                // that file shares one key.
                const QString place = relative + QStringLiteral(": ") + finding.section(QStringLiteral(": "), 1, 1);
                // Allowed findings are recorded too, for the check that each seam still exists.
                seen.insert(place);
                if (!allowed.contains(place))
                    faults << relative + u':' + finding;
            }
        }
        // The scan still sees every seam (and the list names none that is gone).
        const QSet<QString> gone = allowed - seen;
        // Seams that are gone are reported before new faults and fail the test by themselves.
        if (!gone.isEmpty()) {
            QStringList names = gone.values();
            names.sort();
            QFAIL(qPrintable(QStringLiteral("seams on the list that the sources no longer hold (remove them from "
                                            "this test's list and from the map):\n")
                             + names.join(u'\n')));
        }
        if (!faults.isEmpty())
            QFAIL(qPrintable(QStringLiteral("process-wide objects outside the seams (hand the object to its users in "
                                            "their constructors instead, or add a seam to this test's list and to "
                                            "\"Who hands what to whom\" in docs/architecture.md):\n")
                             + faults.join(u'\n')));
    }

    void handleScanner_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("found");
        QTest::newRow("two pieces apart")
            << "class View : public QWidget {\npublic:\n    View(JobActions *store, Workspace &workspace, QWidget *parent = nullptr);\n};\n"
            << "3: View: JobActions, Workspace";
        QTest::newRow("over lines, by other names of the store")
            << "struct Model {\n    explicit Model(const JobSource &jobs, int kind,\n                   std::shared_ptr<AudioTextService> text);\n};\n"
            << "2: Model: JobSource, AudioTextService";
        QTest::newRow("the handle and one piece of its own")
            << "class Step {\n    Step(const WindowPieces &pieces, QWidget *parent);\n    Step(EngineControl *control, const QString &name);\n};\n"
            << "";
        QTest::newRow("functions, calls and comments")
            << "class Page {\n    static Page *make(JobActions *store, Workspace &workspace);\n    // Page(JobActions *store, Workspace &w);\n};\n"
               "Page *Page::make(JobActions *store, Workspace &workspace) { return new Page(store, workspace); }\n"
            << "";
    }

    void handleScanner()
    {
        QFETCH(QString, code);
        QFETCH(QString, found);
        const QStringList types{QStringLiteral("JobActions"), QStringLiteral("JobSource"), QStringLiteral("Workspace"),
                                QStringLiteral("EngineControl"), QStringLiteral("AudioTextService")};
        QCOMPARE(separatePieces(code, types).join(u'\n'), found);
    }

    // The window's parts take what they share as one WindowPieces: no
    // constructor under src/ui takes more than one of its pieces apart.
    void windowPartsTakeTheHandle()
    {
        const QString src = qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/src");
        // The piece types come from the fields in WindowPieces.h. An unreadable file gives an
        // empty list, which fails the check below.
        const QStringList types = windowPieceTypes(read(src + QStringLiteral("/ui/widgets/WindowPieces.h")));
        QVERIFY(types.contains(QStringLiteral("JobActions")) && types.contains(QStringLiteral("Workspace")));
        QStringList faults;
        // Only headers under src/ui are read, because that is where the window's constructors are
        // declared.
        for (const QString &path : sourceFiles(src + QStringLiteral("/ui"))) {
            if (!path.endsWith(QStringLiteral(".h")))
                continue;
            for (const QString &finding : separatePieces(read(path), types))
                faults << QDir(src).relativeFilePath(path) + u':' + finding;
        }
        if (!faults.isEmpty())
            QFAIL(qPrintable(QStringLiteral("constructors that take the window's pieces one by one (take "
                                            "const WindowPieces & and keep what the part reads):\n")
                             + faults.join(u'\n')));
    }

    // The map names every seam this test lets stay.
    void everySeamIsInTheMap()
    {
        const QString map = read(qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/docs/architecture.md"));
        // The section starts at its exact level-two heading, with the newlines around it.
        const qsizetype from = map.indexOf(QStringLiteral("\n## Who hands what to whom\n"));
        QVERIFY(from >= 0);
        // Searching from one past the start skips the heading's own leading newline. "\n## " does
        // not match a "### " subheading, so the section ends only at the next level-two heading,
        // or at the end of the file when there is none.
        const qsizetype to = map.indexOf(QStringLiteral("\n## "), from + 1);
        const QString section = map.mid(from, to < 0 ? -1 : to - from);
        QStringList missing;
        for (const Seam &seam : seams) {
            const QString mark = u'`' + QString::fromLatin1(seam.mark);
            // A mark counts when it stands in backquotes alone or as the start of a qualified
            // name, for example `ImageCache` or `ImageCache::` followed by a member.
            if (!section.contains(mark + u'`') && !section.contains(mark + QStringLiteral("::")))
                missing << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(seam.mark), QString::fromLatin1(seam.place));
        }
        if (!missing.isEmpty())
            QFAIL(qPrintable(QStringLiteral("seams the map does not name under \"Who hands what to whom\":\n")
                             + missing.join(u'\n')));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestSeams)
} // namespace tst_seams
#include "tst_seams.moc"
