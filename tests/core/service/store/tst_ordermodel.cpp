// Orders from the job store's jobs: grouping, titles, numbers, lineage texts,
// rows of the side list, deletion, and regeneration in place with the runner.
#include "../JobFixture.h"
#include "GermanLocale.h"

#include "core/service/JobFileWrites.h"
#include "core/service/store/Order.h"
#include "core/service/store/OrderTexts.h"

#include <QGuiApplication>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>
#include "TestPrograms.h"

namespace tst_ordermodel {

namespace {

// The exact text the store sets when deleteOrder meets a running version or a running replacement;
// the refusal case compares against it word for word.
const QString refusal = QStringLiteral("Eine Version dieses Auftrags wird gerade erzeugt. Der Auftrag lässt sich erst danach löschen.");

// A job as the job file could hold it.
Job version(const QString &prompt, std::optional<qint64> number = std::nullopt, std::optional<QUuid> family = std::nullopt)
{
    // Every helper job is a finished image from the same client with the same receipt time, so
    // each test differs only in the fields it sets afterwards.
    Job job;
    job.prompt = prompt;
    job.client = QStringLiteral("Tessro");
    job.version = number;
    job.family = family;
    job.kind = Job::Kind::image;
    job.state = Job::State::finished();
    // A fixed receipt time keeps the times in row texts stable; tests that need an order among
    // jobs shift it with addSecs.
    job.receivedAt = QDateTime(QDate(2026, 3, 1), QTime(11, 0), Qt::UTC);
    return job;
}

QList<qint64> numbers(const Order &order)
{
    QList<qint64> list;
    // A missing version number is listed as 1, the same value Order sorts it by, so these lists
    // match the order the store shows.
    for (const Job &job : order.versions)
        list.append(job.version.value_or(1));
    return list;
}

std::optional<Order> orderOf(JobStore &store, const QUuid &id, Job::Kind kind = Job::Kind::image)
{
    // Only orders of the given kind are searched, so a speech order is found only when the speech
    // kind is passed explicitly.
    for (const Order &order : store.orders(kind))
        if (order.id == id)
            return order;
    return std::nullopt;
}

// What the orders of a kind must read: the store's list read afresh.
QStringList described(const QList<Order> &orders)
{
    // Each order becomes one line: its id, each version's id with its state case as an integer,
    // and the count of versions being regenerated. Comparing these lines checks the orders' place,
    // membership, states and replacements at once, but not titles or other texts.
    QStringList lines;
    for (const Order &order : orders) {
        QStringList versions;
        for (const Job &job : order.versions)
            versions.append(job.id.toString() + u'/' + QString::number(int(job.state.kind)));
        lines.append(order.id.toString() + u' ' + versions.join(u',') + u' ' + QString::number(order.regenerating.size()));
    }
    return lines;
}

// The orders of a kind read afresh: a change nobody noted derives every order again.
QStringList afresh(JobStore &store, Job::Kind kind)
{
    // Setting the jobs to a copy of themselves drops what the store kept, so the orders read next
    // are derived from scratch and serve as the reference.
    store.setJobs(store.jobs().toList());
    return described(store.orders(kind));
}

} // namespace

class TestOrderModel : public QObject {
    Q_OBJECT

private slots:
    void grouping()
    {
        // A plain store is enough here: setJobs installs the list directly, so neither the queue
        // nor the local lane takes part.
        StoreFixture f;
        Job root = version(QStringLiteral("root"), 1);
        root.kind.reset();  // no kind counts as image
        Job second = version(QStringLiteral("second"), 2, root.id);
        second.receivedAt = root.receivedAt.addSecs(60);
        Job orphan = version(QStringLiteral("orphan"), 2, QUuid::createUuid());  // its first job was deleted
        orphan.receivedAt = root.receivedAt.addSecs(120);
        // A job whose family has no other job and which only replaces another forms no order of
        // its own: the image count below is 2, not 3.
        Job replacementOnly = version(QStringLiteral("replacement"), 3, QUuid::createUuid());
        replacementOnly.replaces = QUuid::createUuid();
        Job speech = version(QStringLiteral("speech"));
        speech.kind = Job::Kind::speech;
        // A copy under a new id and another client; the speech list below still holds a single
        // order, so this job is left out of the orders.
        Job sample = speech;
        sample.id = QUuid::createUuid();
        sample.client = QStringLiteral("Hörprobe");
        f.store->setJobs({root, second, orphan, replacementOnly, speech, sample});

        const QList<Order> images = f.store->orders(Job::Kind::image);
        QCOMPARE(images.size(), 2);
        QCOMPARE(images.at(0).id, *orphan.family);  // newest first; it keeps its family's id
        QCOMPARE(images.at(1).id, root.id);
        // The root still counts among the images without a kind, and its order lists both versions
        // sorted by number.
        QCOMPARE(numbers(images.at(1)), QList<qint64>({1, 2}));
        // newestDate is the latest receipt among the versions, here the second one, 60 seconds
        // after the root.
        QCOMPARE(images.at(1).newestDate(), second.receivedAt);
        const QList<Order> voices = f.store->orders(Job::Kind::speech);
        QCOMPARE(voices.size(), 1);
        QCOMPARE(voices.at(0).versions.first().id, speech.id);
        // A kind with no jobs gives an empty list.
        QVERIFY(f.store->orders(Job::Kind::music).isEmpty());
    }

    void versionOrder()
    {
        // Equal numbers keep the list's order; an absent number sorts as 1.
        const QUuid family = QUuid::createUuid();
        Job a = version(QStringLiteral("a"), 2, family);
        Job b = version(QStringLiteral("b"), std::nullopt, family);
        Job c = version(QStringLiteral("c"), 2, family);
        Job d = version(QStringLiteral("d"), -3, family);  // from a damaged file: shown, never lost
        // Sorting is stable by number with an absent number read as 1: d with -3, then b as 1,
        // then a and c, both 2, in their input order.
        const Order order = *Order::make(family, {a, b, c, d});
        QStringList prompts;
        for (const Job &job : order.versions)
            prompts.append(job.prompt);
        QCOMPARE(prompts, QStringList({"d", "b", "a", "c"}));
        // The label shows 1 for the absent number and the stored value, even a negative one, as it
        // stands.
        QCOMPARE(order.versions.at(1).versionLabel(), QStringLiteral("Version 1"));
        QCOMPARE(order.versions.at(0).versionLabel(), QStringLiteral("Version -3"));
    }

    void titles_data()
    {
        QTest::addColumn<std::optional<QString>>("idea");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("title");
        // An idea that is present but empty gives an empty title; the prompt is used only when the
        // idea is absent.
        QTest::newRow("empty idea wins over prompt") << std::optional<QString>(QString()) << "a cat" << "";
        // Leading empty lines are skipped before the first line of the idea is taken.
        QTest::newRow("idea after blank lines") << std::optional<QString>("\n\nFirst line\nSecond line") << "p"
                                                << "First line";
        QTest::newRow("prompt's first line") << std::optional<QString>() << "red\nblue" << "red";
        // With no non-empty line, the whole prompt stands as the title unchanged.
        QTest::newRow("only line feeds") << std::optional<QString>() << "\n\n" << "\n\n";
    }
    void titles()
    {
        QFETCH(std::optional<QString>, idea);
        QFETCH(QString, prompt);
        QFETCH(QString, title);
        Job job = version(prompt);
        job.idea = idea;
        // Order::make returns an optional; each case here passes one job, which yields an order,
        // so it is dereferenced directly.
        QCOMPARE(Order::make(job.id, {job})->title(), title);
    }

    void numberTexts_data()
    {
        QTest::addColumn<QList<qint64>>("orderNumbers");  // -1: none
        QTest::addColumn<QString>("text");
        // The number comes from whichever version carries one, here the second, and is padded to
        // four digits: 12 reads 0012.
        QTest::newRow("second version carries it") << QList<qint64>({-1, 12}) << "Auftrag 0012";
        // Five digits exceed the padding and are shown as they are.
        QTest::newRow("more digits") << QList<qint64>({12345}) << "Auftrag 12345";
        QTest::newRow("none") << QList<qint64>({-1, -1}) << "";
        // The minus sign counts within the four places: -5 reads -005.
        QTest::newRow("stored negative") << QList<qint64>({-5}) << "Auftrag -005";
    }
    void numberTexts()
    {
        QFETCH(QList<qint64>, orderNumbers);
        QFETCH(QString, text);
        const QUuid family = QUuid::createUuid();
        QList<Job> jobs;
        for (int i = 0; i < orderNumbers.size(); ++i) {
            Job job = version(QStringLiteral("p"), i + 1, family);
            if (orderNumbers.at(i) != -1)
                job.orderNumber = orderNumbers.at(i);
            jobs.append(job);
        }
        // numberText is nullopt when no version has a number; value_or maps that to the empty
        // expected text.
        QCOMPARE(Order::make(family, jobs)->numberText().value_or(QString()), text);
    }

    // A root with an idea, version 2 with wish A, version 3 regenerated from
    // 2, version 4 from 3 with wish B.
    void lineage()
    {
        Job root = version(QStringLiteral("prompt 1"), 1);
        root.idea = QStringLiteral("Eine Katze");
        Job two = version(QStringLiteral("prompt 2"), 2, root.id);
        two.basedOn = root.id;
        two.wish = QStringLiteral("in Blau");
        Job three = version(QStringLiteral("prompt 2"), 3, root.id);
        three.basedOn = two.id;
        three.regenerated = true;
        Job four = version(QStringLiteral("prompt 4"), 4, root.id);
        four.basedOn = three.id;
        four.wish = QStringLiteral("mit Hut");
        const Order order = *Order::make(root.id, {root, two, three, four});

        // The walk goes back along basedOn from four: four's wish, then three, which is
        // regenerated and adds nothing, then two's wish, then the root's idea, returned oldest
        // first.
        QCOMPARE(order.wishHistory(four), QStringList({"Eine Katze", "in Blau", "mit Hut"}));
        // A regenerated version has no request of its own, so the text follows basedOn to version
        // 2 and answers with its wish.
        QCOMPARE(order.requestText(three), QStringLiteral("in Blau"));
        // The summary names the source version by its number; the label says the same,
        // capitalised.
        QCOMPARE(order.requestSummary(three), QStringLiteral("neu generiert aus Version 2"));
        QCOMPARE(order.requestLabel(three, QStringLiteral("Deine Beschreibung")), QStringLiteral("Neu generiert aus Version 2"));
        // A version with a wish is labelled as a change wish whatever default is passed; only the
        // root falls back to the given default.
        QCOMPARE(order.requestLabel(two, QStringLiteral("Deine Beschreibung")), QStringLiteral("Dein Änderungswunsch"));
        QCOMPARE(order.requestLabel(root, QStringLiteral("Dein Text")), QStringLiteral("Dein Text"));
        // The root's summary is its idea in German quotation marks.
        QCOMPARE(order.requestSummary(root), QStringLiteral("„Eine Katze“"));
        QCOMPARE(order.requestText(four), QStringLiteral("mit Hut"));

        // Version 2 deleted: the regenerated version tells so, and the history ends at the gap.
        const Order gap = *Order::make(root.id, {root, three, four});
        // Three's basedOn names a job that is no longer in the order, so the text says the source
        // was deleted instead of giving a number.
        QCOMPARE(gap.requestSummary(three), QStringLiteral("neu generiert aus einer gelöschten Version"));
        QCOMPARE(gap.requestLabel(three, QStringLiteral("x")), QStringLiteral("Neu generiert aus einer gelöschten Version"));
        // With the source gone, the text falls back to three's own prompt.
        QCOMPARE(gap.requestText(three), QStringLiteral("prompt 2"));
        // The walk from four stops at the missing version 2, so only four's own wish is left.
        QCOMPARE(gap.wishHistory(four), QStringList({"mit Hut"}));
    }

    void requestFallbacks_data()
    {
        QTest::addColumn<std::optional<QString>>("wish");
        QTest::addColumn<std::optional<QString>>("idea");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("label");
        // An empty wish counts as none: the idea is quoted and the default label is used.
        QTest::newRow("empty wish, idea") << std::optional<QString>("") << std::optional<QString>("Idee") << "„Idee“"
                                          << "Deine Beschreibung";
        QTest::newRow("wish") << std::optional<QString>("heller") << std::optional<QString>("Idee") << "„heller“"
                              << "Dein Änderungswunsch";
        // An empty idea still takes precedence over the prompt and is quoted as an empty text.
        QTest::newRow("empty idea") << std::optional<QString>() << std::optional<QString>("") << "„“" << "Deine Beschreibung";
        // With neither wish nor idea, the prompt is quoted.
        QTest::newRow("prompt only") << std::optional<QString>() << std::optional<QString>() << "„a cat“"
                                     << "Deine Beschreibung";
    }
    void requestFallbacks()
    {
        QFETCH(std::optional<QString>, wish);
        QFETCH(std::optional<QString>, idea);
        QFETCH(QString, summary);
        QFETCH(QString, label);
        Job job = version(QStringLiteral("a cat"));
        job.wish = wish;
        job.idea = idea;
        const Order order = *Order::make(job.id, {job});
        QCOMPARE(order.requestSummary(job), summary);
        QCOMPARE(order.requestLabel(job, QStringLiteral("Deine Beschreibung")), label);
    }

    // Loops only a damaged job file can hold: every walk ends, and the first
    // version met twice answers with its own request.
    void loopsEnd()
    {
        const QUuid family = QUuid::createUuid();
        Job a = version(QStringLiteral("prompt a"), 1, family);
        a.wish = QStringLiteral("wish a");
        Job b = version(QStringLiteral("prompt b"), 2, family);
        b.idea = QStringLiteral("idea b");
        // a and b name each other as their source and both are regenerated, so following basedOn
        // would circle forever without a check for versions already met.
        a.basedOn = b.id;
        b.basedOn = a.id;
        a.regenerated = true;
        b.regenerated = true;
        Job self = version(QStringLiteral("prompt self"), 3, family);
        self.basedOn = self.id;
        self.regenerated = true;
        Job selfWish = version(QStringLiteral("prompt w"), 4, family);
        selfWish.basedOn = selfWish.id;
        selfWish.wish = QStringLiteral("w");
        const Order order = *Order::make(family, {a, b, self, selfWish});
        // From a the walk reaches b and then a again, so a answers with its wish; from b it
        // likewise answers with b's idea.
        QCOMPARE(order.requestText(a), QStringLiteral("wish a"));
        QCOMPARE(order.requestText(b), QStringLiteral("idea b"));
        // A version based on itself ends at once on its own prompt, having neither wish nor idea.
        QCOMPARE(order.requestText(self), QStringLiteral("prompt self"));
        // The summary still names the source by number, here version 3 itself.
        QCOMPARE(order.requestSummary(self), QStringLiteral("neu generiert aus Version 3"));
        // In the two-version loop the history comes back empty even though a carries a wish, while
        // a version based on itself keeps just its own wish.
        QCOMPARE(order.wishHistory(a), QStringList());
        QCOMPARE(order.wishHistory(selfWish), QStringList({"w"}));
    }

    void orderRows_data()
    {
        using S = Job::State;
        QTest::addColumn<QList<S>>("states");
        QTest::addColumn<QList<bool>>("regenerating");  // per version
        QTest::addColumn<QString>("client");
        QTest::addColumn<qint64>("orderNumber");        // 0: none
        QTest::addColumn<QString>("meta");
        QTest::addColumn<bool>("error");
        // A single failed version gives an error line: the number, the failed state, the time, and
        // the client, because it differs from the one version() sets.
        QTest::newRow("single failed, foreign client, number")
            << QList<S>{S::failed("x")} << QList<bool>{false} << "Skript" << qint64(7)
            << "Auftrag 0007 · gescheitert · 12:00 · von Skript" << true;
        // Two versions whose newer one failed give a count and the time, not an error line, and
        // the default client is not named.
        QTest::newRow("newer of two failed") << QList<S>{S::finished(), S::failed("x")} << QList<bool>{false, false}
                                             << "Tessro" << qint64(0) << "2 Versionen · 12:00" << false;
        // The second version has a queued replacement, so the meta reports its regeneration rather
        // than the first version's run.
        QTest::newRow("regenerated beside a running one")
            << QList<S>{S::running(1, 4), S::finished()} << QList<bool>{false, true} << "Tessro" << qint64(0)
            << "Version 2 wird neu generiert …" << false;
        // With one version running and the next one queued, the meta speaks of the last active
        // version, which is waiting.
        QTest::newRow("last active one waits") << QList<S>{S::finished(), S::running(1, 4), S::queued()}
                                               << QList<bool>{false, false, false} << "Tessro" << qint64(0)
                                               << "Version 3 wartet" << false;
        // A count of one uses the singular.
        QTest::newRow("one finished") << QList<S>{S::finished()} << QList<bool>{false} << "Tessro" << qint64(0)
                                      << "1 Version · 12:00" << false;
    }
    void orderRows()
    {
        QFETCH(QList<Job::State>, states);
        QFETCH(QList<bool>, regenerating);
        QFETCH(QString, client);
        QFETCH(qint64, orderNumber);
        QFETCH(QString, meta);
        QFETCH(bool, error);
        const QUuid family = QUuid::createUuid();
        QList<Job> jobs;
        for (int i = 0; i < states.size(); ++i) {
            // The prompt's first line becomes the row title in every case.
            Job job = version(QStringLiteral("Titel\nmehr"), i + 1, family);
            job.state = states.at(i);
            job.client = client;
            if (orderNumber > 0)
                job.orderNumber = orderNumber;
            jobs.append(job);
            // A regenerating version gets a queued replacement numbered 9 placed right after it;
            // that replacement is what marks the version as regenerating.
            if (regenerating.at(i)) {
                Job again = version(QStringLiteral("again"), 9, family);
                again.replaces = job.id;
                again.state = Job::State::queued();
                jobs.append(again);
            }
        }
        // The time of now lies later on the same day as every receipt time used here.
        const QDateTime now(QDate(2026, 3, 1), QTime(18, 0), Qt::UTC);
        const OrderRow row = Order::make(family, jobs)->orderRow(now);
        QCOMPARE(row.meta, meta);
        QCOMPARE(row.metaIsError, error);
        QCOMPARE(row.title, QStringLiteral("Titel"));
        QCOMPARE(row.id, family);
    }

    void versionWithoutNumberRunsAsOne()
    {
        Job job = version(QStringLiteral("p"));
        // A running version with no number is named in the meta as version 1.
        job.state = Job::State::running(0, 0);
        const OrderRow row = Order::make(job.id, {job})->orderRow(job.receivedAt);
        QCOMPARE(row.meta, QStringLiteral("Version 1 läuft …"));
    }

    void deleteOrder_data()
    {
        QTest::addColumn<bool>("runningVersion");
        QTest::addColumn<bool>("runningReplacement");
        QTest::newRow("nothing runs") << false << false;
        QTest::newRow("a version runs") << true << false;
        QTest::newRow("a replacement runs") << false << true;
    }
    void deleteOrder()
    {
        QFETCH(bool, runningVersion);
        QFETCH(bool, runningReplacement);
        JobFixture f;
        // The first job starts an order of its own, and its id serves as the order's id.
        const QUuid order = f.store->enqueue(f.job(), VersionOrigin{});
        const QUrl out = JobStore::outputURL(*f.store->findJob(order));
        // A real image file at the output URL lets the test see it kept when the deletion is
        // refused and removed along with the folder otherwise.
        JobFixture::writeImage(out.toLocalFile());
        f.store->finishJob(order, JobOutcome::success(out), true);
        VersionOrigin join;
        join.family = order;
        join.basedOn = order;
        // In the replacement case the second job replaces the first version instead of joining as
        // a new version.
        if (runningReplacement)
            join.replaces = order;
        const QUuid second = f.store->enqueue(f.job(), join);
        // The third job always joins as a plain new version of the same order.
        join.replaces.reset();
        const QUuid third = f.store->enqueue(f.job(), join);
        // Set the states as a moment of the queue would have them.
        f.store->updateJob(second, [&](Job &job) {
            // The second job runs in both refusal cases; otherwise it has failed, and only the
            // queued third job is still waiting.
            job.state = runningVersion || runningReplacement ? Job::State::running(1, 4) : Job::State::failed("x");
        });
        f.store->updateJob(third, [](Job &job) { job.state = Job::State::queued(); });
        Job other = f.job(Job::Kind::speech, QStringLiteral("speech-generate"));
        other.family = order;  // a damaged file: another kind naming this order
        other.state = Job::State::finished();
        QList<Job> jobs = f.store->jobs().toList();
        jobs.append(other);
        // setJobs installs the foreign job that enqueue would never produce.
        f.store->setJobs(jobs);
        const JobList before = f.store->jobs();
        // The folder is read before the deletion, since afterwards the job can no longer be found.
        const QString folder = QFileInfo(*JobStore::versionFolder(*f.store->findJob(order))).absolutePath();

        // Deletion is limited to the image kind, so the speech job naming the same family lies
        // outside it.
        f.store->deleteOrder(order, Job::Kind::image);
        // A refusal leaves everything as it was: no job is removed, the queued one is not
        // cancelled and the image file stays.
        if (runningVersion || runningReplacement) {
            QCOMPARE(f.store->errorMessage(), refusal);
            QCOMPARE(f.store->jobs().size(), before.size());
            QCOMPARE(f.store->findJob(third)->state, Job::State::queued());
            QVERIFY(QFileInfo::exists(out.toLocalFile()));
            return;
        }
        QVERIFY(!f.store->errorMessage());
        QVERIFY(!f.store->findJob(order));
        QVERIFY(!f.store->findJob(second));
        QVERIFY(!f.store->findJob(third));
        waitForJobWrites(*f.store);  // the files go once the job file without them is written
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(f.store->findJob(other.id));  // another page's order stays
    }

    void deleteVersion()
    {
        JobFixture f;
        const QUuid one = f.store->enqueue(f.job(), VersionOrigin{});
        VersionOrigin join;
        join.family = one;
        const QUuid two = f.store->enqueue(f.job(), join);
        const QUuid three = f.store->enqueue(f.job(), join);
        // Ending the first version lets the local lane start the next queued job, two, which keeps
        // running because the scripted lane never ends it.
        f.store->finishJob(one, JobOutcome::failure(QStringLiteral("x")), true);  // two runs now
        QCOMPARE(f.store->findJob(two)->state.kind, Job::State::Case::running);

        f.store->deleteVersion(two);
        // A running version is refused with a message naming its number.
        QCOMPARE(f.store->errorMessage(), QStringLiteral("Version 2 wird gerade erzeugt und lässt sich erst danach löschen."));
        QVERIFY(f.store->findJob(two));
        // The message is cleared so the checks below can see whether the next deletions set one.
        f.store->setErrorMessage(std::nullopt);

        f.store->deleteVersion(three);  // queued: cancelled, then removed
        QVERIFY(!f.store->findJob(three));
        // An unknown id is ignored and sets no error message.
        f.store->deleteVersion(QUuid::createUuid());
        QVERIFY(!f.store->errorMessage());

        // The highest number is free again for the next version.
        const QUuid next = f.store->enqueue(f.job(), join);
        // Numbers continue after the highest one left: with three gone, 1 and 2 remain, so the
        // next version gets 3.
        QCOMPARE(f.store->findJob(next)->version, qint64(3));
    }

    // Versions 1 to 3; a replacement of version 2 waits as number 4 while a
    // change wish becomes 5. Done, the order lists 1, 2, 3, 5 — or 1, 3, 4, 5
    // when version 2 was deleted meanwhile.
    void replacementNumbering_data()
    {
        QTest::addColumn<bool>("deleteOld");
        QTest::addColumn<QList<qint64>>("listed");
        QTest::newRow("replaced") << false << QList<qint64>({1, 2, 3, 5});
        QTest::newRow("old one deleted meanwhile") << true << QList<qint64>({1, 3, 4, 5});
    }
    void replacementNumbering()
    {
        QFETCH(bool, deleteOld);
        QFETCH(QList<qint64>, listed);
        JobFixture f;
        const QUuid one = f.store->enqueue(f.job(), VersionOrigin{});
        VersionOrigin join;
        join.family = one;
        const QUuid two = f.store->enqueue(f.job(), join);
        const QUuid three = f.store->enqueue(f.job(), join);
        // Each version ends with its own output URL; no file is written, and the numbering checks
        // below do not need one.
        for (const QUuid &id : {one, two, three})
            f.store->finishJob(id, JobOutcome::success(JobStore::outputURL(*f.store->findJob(id))), true);

        VersionOrigin again;
        again.family = one;
        again.basedOn = two;
        again.regenerated = true;
        again.replaces = two;
        const QUuid replacement = f.store->enqueue(f.job(), again);
        // While it waits, the replacement holds a fresh number, 4.
        QCOMPARE(f.store->findJob(replacement)->version, qint64(4));
        Order order = *orderOf(*f.store, one);
        // The order still lists only 1 to 3: the waiting replacement is not a listed version but
        // shows in regenerating.
        QCOMPARE(numbers(order), QList<qint64>({1, 2, 3}));
        QCOMPARE(order.regenerating, QSet<QUuid>{two});
        QVERIFY(!order.isActive());  // the running replacement is not listed

        VersionOrigin wish;
        wish.family = one;
        wish.basedOn = three;
        wish.wish = QStringLiteral("bunter");
        const QUuid five = f.store->enqueue(f.job(), wish);
        // The wish gets 5, since 4 is held by the replacement.
        QCOMPARE(f.store->findJob(five)->version, qint64(5));
        // A new version waiting in the order makes it active, while a replacement alone does not.
        QVERIFY(orderOf(*f.store, one)->isActive());

        if (deleteOld)
            f.store->deleteVersion(two);
        f.store->finishJob(replacement, JobOutcome::success(JobStore::outputURL(*f.store->findJob(replacement))), true);
        f.store->finishJob(five, JobOutcome::success(JobStore::outputURL(*f.store->findJob(five))), true);
        order = *orderOf(*f.store, one);
        // Otherwise the replacement takes version 2's place and number, and 4 is left unused.
        QCOMPARE(numbers(order), listed);
        QVERIFY(order.regenerating.isEmpty());
        QVERIFY(!order.isActive());
    }

    // A version generated again in place reads like the one it replaced: its
    // source, wish and idea stay, and later versions point at it.
    void replacementKeepsTheLineage()
    {
        JobFixture f;
        Job first = f.job();
        first.idea = QStringLiteral("Eine Katze");
        const QUuid one = f.store->enqueue(first, VersionOrigin{});
        VersionOrigin wish;
        wish.family = one;
        wish.basedOn = one;
        wish.wish = QStringLiteral("in Blau");
        const QUuid two = f.store->enqueue(f.job(), wish);
        wish.basedOn = two;
        wish.wish = QStringLiteral("mit Hut");
        const QUuid three = f.store->enqueue(f.job(), wish);
        for (const QUuid &id : {one, two, three})
            f.store->finishJob(id, JobOutcome::success(JobStore::outputURL(*f.store->findJob(id))), true);

        VersionOrigin again;
        again.family = one;
        again.basedOn = two;
        again.regenerated = true;
        again.replaces = two;
        // The replacement is enqueued as regenerated from version 2 and replacing it.
        const QUuid replacement = f.store->enqueue(f.job(), again);
        f.store->finishJob(replacement, JobOutcome::success(JobStore::outputURL(*f.store->findJob(replacement))), true);

        const Job made = *f.store->findJob(replacement);
        // Once it ends, it holds version 2's number, source and wish, and its regenerated flag is
        // cleared.
        QCOMPARE(made.version, qint64(2));
        QCOMPARE(made.basedOn, one);
        QCOMPARE(made.wish, QStringLiteral("in Blau"));
        QVERIFY(!made.regenerated);
        // Version 3 was based on the replaced version and now points at the replacement.
        QCOMPARE(f.store->findJob(three)->basedOn, replacement);
        const Order order = *orderOf(*f.store, one);
        QCOMPARE(order.requestSummary(made), QStringLiteral("„in Blau“"));
        // So the history from version 3 passes through the replacement and still reads the whole
        // chain.
        QCOMPARE(order.wishHistory(*f.store->findJob(three)), QStringList({"Eine Katze", "in Blau", "mit Hut"}));
    }

    // The orders are kept between readings: after each change of the queue
    // they read as the list derived afresh (place among equal dates too),
    // and an order none of whose jobs changed keeps its very versions list.
    void keptOrdersFollowChanges()
    {
        JobFixture f;
        // Equal receipt times: the place follows the order's first job in the list.
        const QUuid a = f.store->enqueue(f.job(), VersionOrigin{});
        // A speech job enqueued between the two images belongs to its own kind's list.
        const QUuid speech = f.store->enqueue(f.job(Job::Kind::speech, QStringLiteral("speech-generate")), VersionOrigin{});
        const QUuid b = f.store->enqueue(f.job(), VersionOrigin{});
        // c is received a minute later, so it comes first among the images, newest first.
        f.clock->advance(60);
        const QUuid c = f.store->enqueue(f.job(), VersionOrigin{});
        VersionOrigin intoA;
        intoA.family = a;
        intoA.basedOn = a;
        QUuid a2;
        QUuid replacement;
        // The steps run in this order and share a2 and replacement, which later steps read; each
        // step is checked before the next one runs.
        const QList<std::pair<const char *, std::function<void()>>> steps{
            {"first read", [] {}},
            {"a job runs", [&] { f.store->updateProgress(a, 2, 4); }},
            {"a job ends", [&] { f.store->finishJob(a, JobOutcome::failure(QStringLiteral("x")), true); }},
            {"an older order gets a version", [&] {
                 // The later receipt gives a2 the newest date, which moves order a to the top.
                 f.clock->advance(60);
                 a2 = f.store->enqueue(f.job(), intoA);
             }},
            {"a queued job is cancelled", [&] { f.store->cancelJob(c); }},
            {"a job is changed in place", [&] { f.store->updateJob(b, [](Job &job) { job.prompt = QStringLiteral("neu"); }); }},
            {"a version is made again", [&] {
                 VersionOrigin again = intoA;
                 again.regenerated = true;
                 again.replaces = a;
                 replacement = f.store->enqueue(f.job(), again);
             }},
            {"the replacement ends", [&] {
                 for (const QUuid &id : {a2, replacement})
                     f.store->finishJob(id, JobOutcome::failure(QStringLiteral("x")), true);
             }},
            {"a version goes", [&] { f.store->deleteVersion(a2); }},
            {"an order goes", [&] { f.store->deleteOrder(c); }},
        };
        // described reads the kept orders before afresh calls setJobs, so each following step
        // starts from orders derived anew.
        for (const auto &[name, step] : steps) {
            step();
            const QStringList images = described(f.store->orders(Job::Kind::image));
            const QStringList voices = described(f.store->orders(Job::Kind::speech));
            QVERIFY2(images == afresh(*f.store, Job::Kind::image), name);
            QVERIFY2(voices == afresh(*f.store, Job::Kind::speech), name);
        }
        // After all the steps c's order is gone and the speech order is still there, alone in its
        // list.
        QCOMPARE(f.store->orders(Job::Kind::speech).size(), 1);
        QVERIFY(orderOf(*f.store, speech, Job::Kind::speech));

        // One job's change derives its order again, and only it.
        const QList<Order> before = f.store->orders(Job::Kind::image);
        // Only the orders of a and b remain among the images.
        QCOMPARE(before.size(), 2);
        // other is a's order, found without assuming which of the two is listed first.
        const QUuid other = before.at(0).id == b ? before.at(1).id : before.at(0).id;
        // Enqueuing a new job and reporting its progress touch only the new order.
        const QUuid next = f.store->enqueue(f.job(), VersionOrigin{});
        f.store->updateProgress(next, 1, 4);
        const QList<Order> after = f.store->orders(Job::Kind::image);
        QCOMPARE(after.size(), 3);
        // Received last, the new order is listed first.
        QCOMPARE(after.first().id, next);
        for (const QUuid &id : {b, other}) {
            const auto same = [&id](const Order &order) { return order.id == id; };
            const Order was = *std::find_if(before.cbegin(), before.cend(), same);
            const Order is = *std::find_if(after.cbegin(), after.cend(), same);
            // The same data pointer means the versions list of an untouched order is the very one
            // kept before, not rebuilt.
            QVERIFY(was.versions.constData() == is.versions.constData());
        }
    }

    // The orders read with the job file (derived beside the start-up) read as
    // the list derived afresh, and follow a change as the kept ones do.
    void ordersReadWithTheFileFollowChanges()
    {
        JobFixture f;
        const QUuid a = f.store->enqueue(f.job(), VersionOrigin{});
        const QUuid speech = f.store->enqueue(f.job(Job::Kind::speech, QStringLiteral("speech-generate")), VersionOrigin{});
        f.clock->advance(60);
        const QUuid b = f.store->enqueue(f.job(), VersionOrigin{});
        VersionOrigin intoA;
        intoA.family = a;
        intoA.basedOn = a;
        f.clock->advance(60);
        const QUuid a2 = f.store->enqueue(f.job(), intoA);
        // All four end failed, so the file holds only ended jobs.
        for (const QUuid &id : {a, speech, b, a2})
            f.store->finishJob(id, JobOutcome::failure(QStringLiteral("x")), true);
        // The job file must be written before a new store takes it in.
        waitForJobWrites(*f.store);
        const QStringList images = described(f.store->orders(Job::Kind::image));
        const QStringList voices = described(f.store->orders(Job::Kind::speech));

        // A new store takes in the job file written above, as at a new start.
        f.makeJobStore();
        QCOMPARE(described(f.store->orders(Job::Kind::image)), images);
        QCOMPARE(described(f.store->orders(Job::Kind::speech)), voices);
        // What was read with the file equals what the same jobs derive afresh.
        QCOMPARE(images, afresh(*f.store, Job::Kind::image));

        // Another new store, because afresh above has already rebuilt the previous store's orders.
        f.makeJobStore();
        f.clock->advance(60);
        // A version joined to b a minute later gives b's order the newest date.
        f.store->enqueue(f.job(), VersionOrigin{.family = b, .basedOn = b});
        QCOMPARE(described(f.store->orders(Job::Kind::image)), afresh(*f.store, Job::Kind::image));
        QCOMPARE(f.store->orders(Job::Kind::image).first().id, b);
    }

    void durationTexts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Below a minute: seconds with one decimal and a decimal comma.
        QTest::newRow("zero") << 0.0 << "0,0 s";
        QTest::newRow("under a minute") << 4.26 << "4,3 s";
        // 59.94 rounds to 59,9 and so stays in seconds.
        QTest::newRow("just under") << 59.94 << "59,9 s";
        // From 60 on: whole minutes and two-digit seconds, with no hour unit even at 3600.
        QTest::newRow("a minute") << 60.0 << "1 min 00 s";
        // 125.7 is 2 minutes and 5.7 seconds, shown as 05: the seconds are cut off, not rounded.
        QTest::newRow("minutes") << 125.7 << "2 min 05 s";
        QTest::newRow("an hour") << 3600.0 << "60 min 00 s";
        // NaN, infinity and negative values all read as a dash.
        QTest::newRow("not a number") << std::nan("") << "–";
        QTest::newRow("endless") << std::numeric_limits<double>::infinity() << "–";
        QTest::newRow("negative") << -1.0 << "–";
    }
    void durationTexts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(OrderTexts::durationText(seconds), text);
    }
};

TESSRO_GERMAN_TEST_MAIN(TestOrderModel, QGuiApplication)
} // namespace tst_ordermodel
#include "tst_ordermodel.moc"
