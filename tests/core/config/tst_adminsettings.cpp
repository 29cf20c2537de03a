// What the administration pages keep in the configuration: the one writer of
// the client list and of the occasions (a change never loses an entry stored
// meanwhile), the port text, the example requests and the image sizes.
#include "TestEnv.h"
#include "core/config/ClientList.h"
#include "core/service/ImageFormat.h"
#include "core/config/PortText.h"
#include "core/config/Role.h"
#include "core/config/RoleList.h"
#include "core/config/Settings.h"
#include "core/config/UsageExamples.h"
#include "core/platform/JsonForms.h"
#include "core/platform/UserDefaults.h"

#include <QRegularExpression>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_adminsettings {

using json = nlohmann::ordered_json;

namespace {

// Each call makes a new UUID and a new key, so two clients with the same name still differ;
// maxPriority starts unset.
AppClient client(const char *name)
{
    return AppClient{QUuid::createUuid(), QString::fromUtf8(name), AppClient::newKey(), std::nullopt};
}

// Keeps the list's order, so comparisons below check order as well as content.
QStringList names(const QList<AppClient> &clients)
{
    QStringList list;
    for (const AppClient &c : clients)
        list << c.name;
    return list;
}

QStringList names(const QList<Role> &roles)
{
    QStringList list;
    for (const Role &r : roles)
        list << r.name;
    return list;
}

} // namespace

class TestAdminSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ClientList reads the stored list again at each change instead of trusting a page's copy. A
    // client saved directly through Settings between two changes therefore survives them, and each
    // call returns the list as stored.
    void clientChangesKeepWhatWasStoredMeanwhile()
    {
        TestEnv env;
        const AppClient mine = client("Mediathek");
        QCOMPARE(names(ClientList::add(mine)), QStringList{"Mediathek"});
        // Pairing stores another application while a page holds its old copy.
        Settings::saveClients(Settings::clients() + QList<AppClient>{client("Tessro Studio")});

        // Only the entry with this id is changed; the other one keeps its place behind it.
        QList<AppClient> stored = ClientList::update(mine.id, [](AppClient &c) { c.name = QStringLiteral("Mediathek 2"); });
        QCOMPARE(names(stored), (QStringList{"Mediathek 2", "Tessro Studio"}));
        stored = ClientList::update(mine.id, [](AppClient &c) { c.maxPriority = 50; });
        QCOMPARE(stored.first().maxPriority, std::optional<int>(50));
        QCOMPARE(names(ClientList::remove(mine.id)), QStringList{"Tessro Studio"});
        QCOMPARE(names(Settings::clients()), QStringList{"Tessro Studio"});

        // A change that finds nothing writes nothing.
        const QByteArray before = *UserDefaults::data(QStringLiteral("server.clients"));
        // A fresh UUID matches no entry, so the update has nothing to write.
        ClientList::update(QUuid::createUuid(), [](AppClient &c) { c.name = QStringLiteral("x"); });
        QCOMPARE(*UserDefaults::data(QStringLiteral("server.clients")), before);
    }

    // Truncated JSON reads as an empty list. An update that finds nothing leaves the bytes as they
    // are. The first real change writes a new list and moves the old bytes to
    // server.clients.unreadable.
    void unreadableClientListIsKeptUntilAChange()
    {
        TestEnv env;
        env.seedSettings({{"server.clients", TestEnv::dataValue("[{\"broken\": ")}});
        QVERIFY(Settings::clients().isEmpty());
        ClientList::update(QUuid::createUuid(), [](AppClient &c) { c.name = QStringLiteral("x"); });
        QCOMPARE(*UserDefaults::data(QStringLiteral("server.clients")), QByteArray("[{\"broken\": "));
        ClientList::add(client("Neu"));
        QCOMPARE(names(Settings::clients()), QStringList{"Neu"});
        QCOMPARE(*UserDefaults::data(QStringLiteral("server.clients.unreadable")), QByteArray("[{\"broken\": "));
    }

    // One stored entry the client list cannot use (a hand edit, an older
    // version) hides none of the others: it is left out, named in the log
    // once with why (never its key), and every change writes it back in its
    // place, behind the nearest usable entry before it that is still there.
    void unusableClientEntryIsLeftOutAndKeptInPlace_data()
    {
        // Each row puts one unusable entry between two good ones, together with the reason the
        // warning must give for it.
        QTest::addColumn<json>("entry");
        QTest::addColumn<QString>("why");
        // The key is only ever looked for as something that must not appear in the log line.
        const std::string key = "tsr_geheim0000000000000000000001";
        // "GG" is not hexadecimal, so the text has the shape of a UUID but does not parse as one.
        QTest::newRow("id that is no UUID")
            << json{{"id", "6F1E2A9C-1111-4222-8333-9444555508GG"}, {"name", "A"}, {"key", key}}
            << QStringLiteral("its id is not a UUID");
        QTest::newRow("no id") << json{{"name", "B"}, {"key", key}} << QStringLiteral("it has no id");
        QTest::newRow("id null") << json{{"id", nullptr}, {"name", "C"}, {"key", key}} << QStringLiteral("it has no id");
        QTest::newRow("no key") << json{{"id", "6F1E2A9C-1111-4222-8333-944455550001"}, {"name", "D"}}
                                << QStringLiteral("it has no key");
        QTest::newRow("no name") << json{{"id", "6F1E2A9C-1111-4222-8333-944455550002"}, {"key", key}}
                                 << QStringLiteral("it has no name");
        QTest::newRow("share that is no number")
            << json{{"id", "6F1E2A9C-1111-4222-8333-944455550003"}, {"name", "E"}, {"key", key}, {"maxPriority", "hoch"}}
            << QStringLiteral("its maxPriority is no whole number");
        // A bare string where an object belongs; it happens to look like a key, which the log must
        // not repeat.
        QTest::newRow("no object") << json("tsr_geheim0000000000000000000001") << QStringLiteral("it is no object");
    }

    void unusableClientEntryIsLeftOutAndKeptInPlace()
    {
        QFETCH(json, entry);
        QFETCH(QString, why);
        TestEnv env;
        const AppClient first = client("Erste"), second = client("Zweite");
        // The unusable entry sits at index 1, so the warning counts it as application 2.
        const json stored = json::array({first.toJson(), entry, second.toJson()});
        env.seedSettings({{"server.clients", TestEnv::jsonListValue(stored)}});
        // The line never holds the key.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^(?!.*tsr_geheim)Client application 2 of server\\.clients "
                                                               "\\(name [^()]*, id [^()]*\\) is left out: ")
                                                + QRegularExpression::escape(why)
                                                + QStringLiteral("\\. Its key is refused until the entry is mended; "
                                                                 "the entry stays stored as it is\\.$")));
        QCOMPARE(Settings::clients(), (QList<AppClient>{first, second}));
        // Read again after a change elsewhere: the log has named it already.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("server\\.clients")));
        UserDefaults::set(QStringLiteral("ui.page"), QStringLiteral("apps"));
        QCOMPARE(Settings::clients(), (QList<AppClient>{first, second}));
        const auto storedList = [] { return JsonForms::parse(*UserDefaults::data(QStringLiteral("server.clients"))); };
        // Reading never rewrites the stored list; the unusable entry stays in its original bytes
        // and place.
        QCOMPARE(storedList(), std::optional<json>(stored));

        const AppClient third = client("Dritte");
        // The new client is appended after Zweite, while the unusable entry stays between Erste
        // and Zweite.
        QCOMPARE(ClientList::add(third), (QList<AppClient>{first, second, third}));
        QCOMPARE(storedList(), std::optional<json>(json::array({first.toJson(), entry, second.toJson(), third.toJson()})));
        ClientList::update(second.id, [](AppClient &c) { c.name = QStringLiteral("Zweite 2"); });
        // Removing Erste takes away the entry before the unusable one. The stored list becomes
        // [entry, Zweite 2, Dritte], three elements with the unusable one first.
        QCOMPARE(names(ClientList::remove(first.id)), (QStringList{"Zweite 2", "Dritte"}));
        // Its anchor gone, the entry stands first.
        QCOMPARE(storedList()->size(), size_t(3));
        QCOMPARE(storedList()->at(0), entry);
        QCOMPARE(names(ClientList::remove(second.id)), QStringList{"Dritte"});
        // Removing Zweite leaves only the unusable entry and Dritte, still in that order.
        QCOMPARE(storedList(), std::optional<json>(json::array({entry, third.toJson()})));
        // The list as a whole parsed, so nothing was set aside as unreadable.
        QVERIFY(!UserDefaults::contains(QStringLiteral("server.clients.unreadable")));
    }

    // While no roles are stored, the page shows the shipped ones and savedRoles is empty. The
    // first replace writes the whole list and keeps the ids the page showed.
    void roleChangesWorkOnTheStoredListOrTheShownShippedOnes()
    {
        TestEnv env;
        // Nothing stored: the page's shipped occasions (with the ids it shows) are the base.
        const QList<Role> shown = Settings::roles();
        QVERIFY(!Settings::savedRoles());
        Role changed = shown.first();
        changed.model = QStringLiteral("qwen3");
        QList<Role> stored = RoleList::replace(shown, changed);
        QCOMPARE(stored.first(), changed);
        QCOMPARE(Settings::savedRoles()->first().id, shown.first().id);

        // An occasion stored elsewhere meanwhile survives the next edit.
        Role other = Roles::newRole(Occasion::music, stored);
        // This saves behind the page's back, the way another page would, while the test keeps
        // using its old shown list.
        Settings::saveRoles(Settings::roles() + QList<Role>{other});
        changed.note = QStringLiteral("für Notizen");
        // Although the base passed in is the stale shown list, replace works on what is stored, so
        // the role added meanwhile is kept.
        stored = RoleList::replace(shown, changed);
        QVERIFY(names(stored).contains(other.name));
        QCOMPARE(stored.first().note, changed.note);
        stored = RoleList::remove(stored, other.id);
        QVERIFY(!names(Settings::roles()).contains(other.name));

        // A number JSON cannot carry is refused and the stored list stays.
        Role broken = stored.first();
        // JSON has no infinity, so the list cannot be written. replace then returns the stored
        // list unchanged.
        broken.temperature = std::numeric_limits<double>::infinity();
        QCOMPARE(RoleList::replace(stored, broken), stored);
        QCOMPARE(Settings::roles(), stored);

        // Opening writes nothing: a change that changes nothing is not saved.
        TestEnv fresh;
        const QList<Role> untouched = Settings::roles();
        // Replacing an entry with itself changes nothing, so no roles key is created.
        QCOMPARE(RoleList::replace(untouched, untouched.first()), untouched);
        QVERIFY(!UserDefaults::contains(QStringLiteral("roles")));
    }

    // Choosing an engine or a model on the Anlässe page makes the occasion the
    // user's: it no longer follows the engines. Other presets do not; going
    // back to the shipped occasions makes every one follow again.
    void anEngineOrModelChosenIsSetByHand_data()
    {
        // Only the engine and model rows expect the role to be marked as set by hand.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("byHand");
        QTest::newRow("engine") << "engine" << true;
        QTest::newRow("model") << "model" << true;
        QTest::newRow("note") << "note" << false;
        QTest::newRow("temperature") << "temperature" << false;
    }
    void anEngineOrModelChosenIsSetByHand()
    {
        QFETCH(QString, change);
        TestEnv env;
        const QList<Role> shown = Settings::roles();
        Role changed = shown.first();
        if (change == u"engine")
            changed.engine = QStringLiteral("dienst");
        else if (change == u"model")
            changed.model = QStringLiteral("qwen3:8b");
        else if (change == u"note")
            changed.note = QStringLiteral("für Briefe");
        else
            changed.temperature = 0.2;
        RoleList::replace(shown, changed);
        QTEST(Settings::rolesSetByHand().contains(changed.id), "byHand");
        // The set holds at most this one id: one entry after an engine or model change, otherwise
        // none.
        QCOMPARE(Settings::rolesSetByHand().size(), Settings::rolesSetByHand().contains(changed.id) ? 1 : 0);
        // Going back to the shipped roles clears every mark.
        RoleList::replaceAll(Roles::shipped());
        QVERIFY(Settings::rolesSetByHand().isEmpty());
    }

    void unreadableRolesShowAsShippedAndStayUntilAChange()
    {
        TestEnv env;
        // Text that is not JSON is stored under roles, with both migration flags seeded as set.
        env.seedSettings({{"roles", TestEnv::dataValue("nicht json")}, {"roles.migrated.2", true}, {"roles.migrated.3", true}});
        const QList<Role> shown = Settings::roles();
        QCOMPARE(names(shown), names(Roles::shipped()));
        QVERIFY(!Settings::savedRoles());
        // Reading shows the shipped roles but leaves the unreadable bytes in place.
        QCOMPARE(*UserDefaults::data(QStringLiteral("roles")), QByteArray("nicht json"));
        Role changed = shown.last();
        changed.duration = 30;
        // The first change writes the shipped list with this edit and moves the old bytes to
        // roles.unreadable.
        RoleList::replace(shown, changed);
        QCOMPARE(Settings::roles().last(), changed);
        QCOMPARE(*UserDefaults::data(QStringLiteral("roles.unreadable")), QByteArray("nicht json"));
    }

    void portText_data()
    {
        // Ports from 1024 to 65535 are accepted. Blanks and tabs around the number are trimmed,
        // and one plus sign and leading zeros are allowed. A line break, an inner blank, a second
        // sign, non-ASCII digits and values beyond 64 bits are all refused.
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<int>>("port");
        const std::optional<int> refused;
        QTest::newRow("plain") << "8080" << std::optional<int>(8080);
        QTest::newRow("leading blank") << " 8080" << std::optional<int>(8080);
        QTest::newRow("tab and blank around") << "\t8080 " << std::optional<int>(8080);
        QTest::newRow("plus sign") << "+8080" << std::optional<int>(8080);
        QTest::newRow("leading zero") << "01024" << std::optional<int>(1024);
        QTest::newRow("lowest") << "1024" << std::optional<int>(1024);
        QTest::newRow("highest") << "65535" << std::optional<int>(65535);
        QTest::newRow("below") << "1023" << refused;
        QTest::newRow("above") << "65536" << refused;
        QTest::newRow("empty") << "" << refused;
        QTest::newRow("blanks only") << "   " << refused;
        QTest::newRow("letters after") << "80a" << refused;
        QTest::newRow("negative") << "-1" << refused;
        QTest::newRow("two signs") << "+-8080" << refused;
        QTest::newRow("sign alone") << "+" << refused;
        QTest::newRow("inner blank") << "80 80" << refused;
        QTest::newRow("line break") << "8080\n" << refused;
        QTest::newRow("beyond int64") << "99999999999999999999" << refused;
        QTest::newRow("arabic digits") << "٨٠٨٠" << refused;
    }

    void portText()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<int>, port);
        QCOMPARE(PortText::accepted(text), port);
    }

    // read covers the full qint64 range: INT64_MIN is read, while 9223372036854775808 is INT64_MAX
    // + 1 and gives nullopt.
    void portTextReadsTheWhole64BitRange()
    {
        QCOMPARE(PortText::read(QStringLiteral("-9223372036854775808")), std::optional<qint64>(INT64_MIN));
        QCOMPARE(PortText::read(QStringLiteral("9223372036854775808")), std::nullopt);
        QCOMPARE(PortText::refusal(), QStringLiteral("Der Port muss eine Zahl zwischen 1024 und 65535 sein."));
    }

    void serviceExamples()
    {
        // Six examples are expected, each a request line and a body separated by exactly one line
        // break.
        const QList<UsageExamples::Example> examples = UsageExamples::service(QStringLiteral("http://box.local:1235"));
        QCOMPARE(examples.size(), 6);
        QCOMPARE(examples[0].label, QStringLiteral("Text generieren"));
        QCOMPARE(examples[0].text,
                 QStringLiteral("POST http://box.local:1235/text/generate\n{\"prompt\": \"Fasse zusammen: …\"}"));
        QCOMPARE(examples[5].text, QStringLiteral("POST http://box.local:1235/music/generate\n{\"prompt\": \"upbeat pop, "
                                                  "female vocal\", \"lyrics\": \"[verse]\\n…\", \"duration\": 60}"));
        for (const UsageExamples::Example &example : examples) {
            QCOMPARE(example.text.count(u'\n'), 1);
            const QStringList lines = UsageExamples::withAuthorization(example.text).split(u'\n');
            QCOMPARE(lines.size(), 3);
            QCOMPARE(lines[1], QStringLiteral("Authorization: Bearer <Schlüssel der Anwendung>"));
            QCOMPARE(lines[0] + u'\n' + lines[2], example.text);
        }
        // The role's name becomes the model field, and the music occasion adds lyrics to the body.
        Role role;
        role.name = QStringLiteral("text-generate");
        QCOMPARE(UsageExamples::roleRequest(role, QStringLiteral("http://box.local:1235")),
                 QStringLiteral("POST http://box.local:1235/text/generate\n{\"model\": \"text-generate\", \"prompt\": \"…\"}"));
        role.occasion = Occasion::music;
        QVERIFY(UsageExamples::roleRequest(role, QString()).endsWith(
            QStringLiteral("\"prompt\": \"…\", \"lyrics\": \"[verse]\\n…\"}")));
    }

    void imageFormats()
    {
        // Twelve formats are listed. sizeValue writes "WxH", and fromSizeValue maps back only
        // sizes in that list, so 1000x1000 gives nullopt.
        QCOMPARE(ImageFormats::all().size(), 12);
        QCOMPARE(ImageFormats::label(ImageFormat::square), QStringLiteral("Quadrat · 1024 × 1024"));
        QCOMPARE(ImageFormats::label(ImageFormat::phonePortrait), QStringLiteral("Handy Hochformat · 704 × 1520"));
        QCOMPARE(ImageFormats::sizeValue(ImageFormat::a4Landscape), QStringLiteral("1200x848"));
        QCOMPARE(ImageFormats::fromSizeValue(QStringLiteral("512x512")), std::optional<ImageFormat>(ImageFormat::small));
        QCOMPARE(ImageFormats::fromSizeValue(QStringLiteral("1000x1000")), std::nullopt);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestAdminSettings)
} // namespace tst_adminsettings
#include "tst_adminsettings.moc"
