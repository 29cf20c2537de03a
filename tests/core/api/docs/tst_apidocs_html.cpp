// The HTML documentation page: structure, escaping of everything that comes
// from data, try-it boxes and the "Standard" mark.
#include "DocsFixture.h"
#include "TestEnv.h"

#include <QRegularExpression>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_apidocs_html {

using namespace ApiDocs;

namespace {

// The text of section `id` up to its end.
QString sectionOf(const QString &page, const QString &id)
{
    // The closing quote is part of the search, so looking up "e1" finds `<section id="e1"` and
    // never stops at `<section id="e10"`.
    const qsizetype start = page.indexOf(QStringLiteral("<section id=\"") + id + u'"');
    // An empty result means the section is absent, which the tests below check with isEmpty().
    if (start < 0)
        return {};
    // The length runs from start to the first "</section>" after it, plus 10 for that tag's own
    // length, so the returned text includes the closing tag.
    return page.mid(start, page.indexOf(QStringLiteral("</section>"), start) + 10 - start);
}

} // namespace

// Each slot builds pages from the ApiDocs functions, using either the fixture inputs or, where no
// inputs are passed, the shipped defaults; env is built before any slot runs and lives as long as
// the object.
class TestApiDocsHtml : public QObject {
    Q_OBJECT
    TestEnv env;

private Q_SLOTS:
    // The first row fixes the order of replacement: if "<" became "&lt;" before "&" was handled,
    // its ampersand would be escaped a second time. The second row shows that text which already
    // looks like an entity is escaped again, so "&lt;" appears literally on the page.
    void escaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("all four, ampersand first") << "a&b<c>\"d\"" << "a&amp;b&lt;c&gt;&quot;d&quot;";
        QTest::newRow("entity text stays visible") << "&lt;" << "&amp;lt;";
        QTest::newRow("apostrophe untouched") << "it's" << "it's";
    }

    void escaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(escapeHTML(text), escaped);
    }

    // One page is built with a fixed host, and its head, intro, navigation, sections and script
    // are all checked in that page.
    void headAndNavigation()
    {
        const QString page = html(QStringLiteral("http://host:1235"), fixtureInputs());
        QVERIFY(page.startsWith(QStringLiteral("<!doctype html>\n<html lang=\"de\"><head><meta charset=\"utf-8\">")));
        QVERIFY(page.endsWith(QStringLiteral("</script>\n</body></html>")));
        QVERIFY(page.contains(QStringLiteral("<title>Tessro – Schnittstelle</title>\n<style>\n:root {")));
        QVERIFY(page.contains(QStringLiteral("<p>Adresse <code>http://host:1235</code> · Schlüssel als")));
        // The version is escaped before matching because the page prints it through escapeHTML.
        QVERIFY(page.contains(QStringLiteral("· Version ") + escapeHTML(version()) + QStringLiteral(" · Fertige")));
        const qsizetype nav = page.indexOf(QStringLiteral("<nav>"));
        // The slice stops just before "</nav>", so the closing tag is left out of the comparison.
        const QString navigation = page.mid(nav, page.indexOf(QStringLiteral("</nav>")) - nav);
        // The header section link comes first, followed by e0 to e10 in endpoint order, each with
        // its German title.
        QCOMPARE(navigation,
                 QStringLiteral("<nav><a href=\"#kopfzeilen\">Kopfzeilen</a><a href=\"#e0\">Text generieren</a>"
                                "<a href=\"#e1\">Bild erkennen</a><a href=\"#e2\">Bild generieren</a>"
                                "<a href=\"#e3\">Sprache generieren</a><a href=\"#e4\">Sprache erkennen</a>"
                                "<a href=\"#e5\">Musik generieren</a><a href=\"#e6\">Auftrag abfragen</a>"
                                "<a href=\"#e7\">Ergebnis abholen</a><a href=\"#e8\">Auftrag abbrechen</a>"
                                "<a href=\"#e9\">Anlässe abfragen</a><a href=\"#e10\">Zustand</a>"));
        // The range 0..10 is inclusive, which gives eleven sections, one for each endpoint link in
        // the navigation.
        for (int i = 0; i <= 10; ++i)
            QVERIFY(!sectionOf(page, QStringLiteral("e%1").arg(i)).isEmpty());
        QVERIFY(page.contains(QStringLiteral("</main>\n<script>\n")));
        QVERIFY(page.contains(QStringLiteral("localStorage.getItem('tessro.key')")));
        QVERIFY(page.contains(QStringLiteral("--accent: #0a66d8")));
    }

    void tryBoxes()
    {
        const QString page = html(QStringLiteral("http://h"), fixtureInputs());
        // The job endpoints e6, e7 and e8 get no try box at all.
        for (const char *id : {"e6", "e7", "e8"})
            QVERIFY(!sectionOf(page, QLatin1String(id)).contains(QStringLiteral("class=\"try\"")));
        // A GET endpoint passes 'GET' as the third argument of run and labels its button
        // "Abrufen".
        QVERIFY(sectionOf(page, QStringLiteral("e9"))
                    .contains(QStringLiteral("<button onclick=\"run('e9', '/models', 'GET')\">Abrufen</button>\n"
                                             "<div class=\"out\" id=\"out-e9\"></div></details>")));
        const QString text = sectionOf(page, QStringLiteral("e0"));
        // The example body inside the textarea is HTML-escaped, so its JSON quotes appear as
        // &quot;.
        QVERIFY(text.contains(QStringLiteral(
            "<details class=\"try\"><summary>Ausprobieren</summary>\n<textarea id=\"body-e0\" spellcheck=\"false\">{\n"
            "  &quot;model&quot;: &quot;text-generate&quot;,\n")));
        // A POST endpoint calls run with only the id and path, so no method argument is passed,
        // and its button reads "Senden".
        QVERIFY(text.contains(QStringLiteral("</textarea>\n\n<button onclick=\"run('e0', '/text/generate')\">Senden</button>")));
        // A file picker follows the textarea, and its data-field names the body field it fills,
        // which is "image" here.
        QVERIFY(sectionOf(page, QStringLiteral("e1"))
                    .contains(QStringLiteral("</textarea>\n<label class=\"file\">Datei für <code>image</code>: <input "
                                             "type=\"file\" id=\"file-e1\" data-field=\"image\"></label>\n<button")));
        QVERIFY(sectionOf(page, QStringLiteral("e4")).contains(QStringLiteral("data-field=\"audio\"")));
        // Exactly two file pickers exist on the whole page: the image picker in e1 and the audio
        // picker in e4.
        QCOMPARE(page.count(QStringLiteral("type=\"file\"")), 2);
    }

    void serviceSectionsGoStraightToTheAnswer()
    {
        const QString page = html(QStringLiteral("http://h"), fixtureInputs());
        for (const char *id : {"e6", "e7", "e8", "e9", "e10"}) {
            const QString text = sectionOf(page, QLatin1String(id));
            // The two "\n  " runs between the intro and the answer heading show that the occasions
            // and parameters blocks render as empty text in these sections.
            QVERIFY2(text.contains(QStringLiteral("</p>\n  \n  \n  <h3>Antwort")), id);
            QVERIFY(!text.contains(QStringLiteral("<h3>Anlässe")));
            QVERIFY(!text.contains(QStringLiteral("<h3>Parameter")));
        }
        QVERIFY(!sectionOf(page, QStringLiteral("e4")).contains(QStringLiteral("<h3>Anlässe")));  // none saved
        // Music has saved occasions, so its table heading is present.
        QVERIFY(sectionOf(page, QStringLiteral("e5")).contains(QStringLiteral("<h3>Anlässe")));
    }

    void occasionRows()
    {
        Inputs inputs = fixtureInputs();
        // The note carries all three markup characters and quotes, to prove the occasion table
        // escapes it.
        inputs.roles[7].note = QStringLiteral("Für <Hörspiele> & \"Musik\"");
        const QString music = sectionOf(html(QStringLiteral("http://h"), inputs), QStringLiteral("e5"));
        QVERIFY(music.contains(QStringLiteral("<tr><td><code>musik-b</code></td>")));
        // Only the default occasion carries the "Standard" span, placed after its code name; the
        // count below allows exactly one in this section.
        QVERIFY(music.contains(QStringLiteral("<tr><td><code>music-generate</code> <span class=\"std\">Standard</span></td>")));
        QVERIFY(music.contains(QStringLiteral("<td>Für &lt;Hörspiele&gt; &amp; &quot;Musik&quot;</td></tr>")));
        QCOMPARE(music.count(QStringLiteral("class=\"std\"")), 1);
        // A transcription role with every optional field reset checks how empty values are
        // printed.
        Role empty = fixtureRole("leer", Occasion::transcription);
        empty.language.reset();
        empty.format.reset();
        empty.note.reset();
        empty.fallback.reset();
        inputs.roles.append(empty);
        const QString transcription = sectionOf(html(QStringLiteral("http://h"), inputs), QStringLiteral("e4"));
        // The row ends with an en-dash cell followed by an empty cell. On failure, the whole
        // section is printed.
        QVERIFY2(transcription.contains(QStringLiteral("</td><td>–</td><td></td></tr>")), qPrintable(transcription));
    }

    // Without saved occasions the shipped ones count, and the default of each
    // kind carries the mark.
    void freshInstallMarksTheDefault()
    {
        // Calling html with only the base URL falls back to the shipped occasions.
        const QString page = html(QStringLiteral("http://h"));
        QVERIFY(page.contains(QStringLiteral("<code>text-generate</code> <span class=\"std\">Standard</span>")));
        QVERIFY(page.contains(QStringLiteral("<code>image-generate</code> <span class=\"std\">Standard</span>")));
        // Six "Standard" marks appear on the whole page, one per kind.
        QCOMPARE(page.count(QStringLiteral("class=\"std\"")), 6);
        // Image and speech have no engine on this system yet: none is named.
        for (const QString &absent : {QStringLiteral("FLUX"), QStringLiteral("mlx-audio"), QStringLiteral("OmniVoice")})
            QVERIFY2(!page.contains(absent), qPrintable(absent));
        // The default image row still renders, and its next cell says no engine exists yet.
        QVERIFY(page.contains(QStringLiteral("<code>image-generate</code> <span class=\"std\">Standard</span></td><td>Noch keine Engine</td>")));
    }

    // Names, notes, voices and the host never leave their text.
    void hostileData()
    {
        Inputs inputs = fixtureInputs();
        // An occasion name, a voice name and the host each carry markup, so all three paths into
        // the page are tested.
        inputs.roles[3].name = QStringLiteral("<script>alert(1)</script>");
        inputs.voices[0].name = QStringLiteral("\"><img src=x onerror=alert(1)>");
        const QString page = html(QStringLiteral("http://evil\"><script>x</script>"), inputs);
        // Only the page's own script tag survives; every injected "<script>" must arrive escaped
        // as "&lt;script&gt;".
        QCOMPARE(page.count(QStringLiteral("<script>")), 1);
        QVERIFY(!page.contains(QStringLiteral("<img")));
        QVERIFY(page.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
        QVERIFY(page.contains(QStringLiteral("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;")));
        // Inside the code blocks too.
        QVERIFY(page.contains(QStringLiteral("curl -X POST http://evil&quot;&gt;&lt;script&gt;x&lt;/script&gt;/text/generate")));
    }

    void headerSectionAndRows()
    {
        // The header name is wrapped in code, and only the description is escaped in this row.
        QCOMPARE(headerRow({QStringLiteral("X-A"), QStringLiteral("a < b")}),
                 QStringLiteral("<tr><td><code>X-A</code></td><td>a &lt; b</td></tr>"));
        const QString section = headerSection(QStringLiteral("http://h"));
        QVERIFY(section.startsWith(QStringLiteral("<section id=\"kopfzeilen\">\n  <h2>Kopfzeilen: Zweck, Priorität, "
                                                  "Protokoll</h2>")));
        // The header table has eleven rows.
        QCOMPARE(section.count(QStringLiteral("<tr><td>")), 11);
        QVERIFY(section.contains(QStringLiteral("<pre class=\"code\"># Direkt, wichtig")));
        // The key in the sample is a placeholder, and its quotes are HTML-escaped inside the pre
        // block.
        QVERIFY(section.contains(QStringLiteral("-H &quot;Authorization: Bearer tsr_…&quot;")));
        // The section ends with the last line of headerExample, followed directly by the closing
        // tags and no trailing text.
        QVERIFY(section.endsWith(QStringLiteral("(läuft: 409)</pre>\n</section>")));
    }

    void styleSheetColours()
    {
        const QString css = styleSheet();
        // Each variable must appear with both its light and its dark value, along with two
        // translucent accents and the dark-scheme media query.
        for (const char *pair : {"--bg: #fff", "--fg: #1d1d1f", "--muted: #6e6e73", "--line: #e5e5ea", "--card: #f5f5f7",
                                 "--accent: #0a66d8", "--code: #f2f2f5", "--bg: #1c1c1e", "--fg: #f2f2f7",
                                 "--muted: #a1a1a6", "--line: #38383a", "--card: #2c2c2e", "--accent: #4a9cff",
                                 "--code: #232325", "#ff9f0a33", "#30d15833", "prefers-color-scheme: dark"})
            QVERIFY2(css.contains(QLatin1String(pair)), pair);
        QVERIFY(!script().isEmpty());
        // The script must never write HTML through innerHTML.
        QVERIFY(!script().contains(QStringLiteral("innerHTML")));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestApiDocsHtml)
} // namespace tst_apidocs_html
#include "tst_apidocs_html.moc"
