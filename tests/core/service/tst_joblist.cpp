// The store's job list: order and removal as a plain list, and copies (the job
// file writer's snapshot) that stay as they were while the store goes on.
#include "core/service/JobList.h"

#include <QTest>
#include "TestPrograms.h"

namespace tst_joblist {

namespace {

Job numbered(qint64 n)
{
    Job job;
    job.number = n;
    job.prompt = QStringLiteral("Bild %1").arg(n);
    return job;
}

QList<qint64> numbers(const JobList &list)
{
    QList<qint64> out;
    for (const Job &job : list)
        out.append(job.number);
    return out;
}

QList<qint64> range(qint64 count)
{
    QList<qint64> out;
    for (qint64 n = 1; n <= count; ++n)
        out.append(n);
    return out;
}

JobList filled(qint64 count)
{
    JobList list;
    for (qint64 n = 1; n <= count; ++n)
        list.append(numbered(n));
    return list;
}

} // namespace

class TestJobList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsOrderAcrossRuns_data()
    {
        QTest::addColumn<qint64>("count");
        const qint64 run = JobList::runLength;
        for (qint64 count : {qint64(0), qint64(1), run - 1, run, run + 1, 3 * run + 7})
            QTest::addRow("%lld", count) << count;
    }
    void keepsOrderAcrossRuns()
    {
        QFETCH(qint64, count);
        const JobList list = filled(count);
        QCOMPARE(list.size(), count);
        QCOMPARE(numbers(list), range(count));
        QCOMPARE(numbers(JobList::fromList(list.toList())), range(count));
        QList<qint64> backwards;
        for (auto it = list.crbegin(); it != list.crend(); ++it)
            backwards.append(it->number);
        std::reverse(backwards.begin(), backwards.end());
        QCOMPARE(backwards, range(count));
        if (count > 0) {
            QCOMPARE(list.first().number, 1);
            QCOMPARE(list.last().number, count);
            QCOMPARE(list.end() - list.begin(), count);
        }
    }

    void removesWhatMatchesAndKeepsTheRestInOrder_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("which");
        const qint64 run = JobList::runLength;
        QTest::newRow("none") << 3 * run << QStringLiteral("none");
        QTest::newRow("all") << 3 * run << QStringLiteral("all");
        QTest::newRow("every third") << 3 * run + 5 << QStringLiteral("third");
        QTest::newRow("only the last") << 2 * run + 1 << QStringLiteral("last");
        QTest::newRow("one in the second run") << 3 * run << QStringLiteral("second run");
    }
    void removesWhatMatchesAndKeepsTheRestInOrder()
    {
        QFETCH(qint64, count);
        QFETCH(QString, which);
        const auto doomed = [&](const Job &job) {
            if (which == u"all")
                return true;
            if (which == u"third")
                return job.number % 3 == 0;
            if (which == u"last")
                return job.number == count;
            if (which == u"second run")
                return job.number == JobList::runLength + 2;
            return false;
        };
        JobList list = filled(count);
        const JobList before = list;
        QList<qint64> expected;
        for (const Job &job : before)
            if (!doomed(job))
                expected.append(job.number);

        QCOMPARE(list.removeIf(doomed), count - expected.size());
        QCOMPARE(numbers(list), expected);
        QCOMPARE(numbers(before), range(count));
        // The list goes on growing after a removal left a run part-filled.
        list.append(numbered(count + 1));
        expected.append(count + 1);
        QCOMPARE(numbers(list), expected);
    }

    // The writer encodes its copy on another thread while the store changes
    // and adds jobs: the copy stays as it was, and the store's change copies
    // only the run it touches, not every stored job.
    void aCopyStaysAsItWasAndSharesTheUntouchedRuns()
    {
        const qint64 count = 4 * JobList::runLength + 10;
        JobList list = filled(count);
        const JobList snapshot = list;

        list.edit(count - 1).prompt = QStringLiteral("geändert");
        list.append(numbered(count + 1));
        list.edit(0).number = -1;

        QCOMPARE(snapshot.size(), count);
        QCOMPARE(snapshot.at(count - 1).prompt, QStringLiteral("Bild %1").arg(count));
        QCOMPARE(snapshot.at(0).number, 1);
        QCOMPARE(numbers(snapshot), range(count));
        QCOMPARE(list.at(count - 1).prompt, QStringLiteral("geändert"));
        QCOMPARE(list.last().number, count + 1);
        QCOMPARE(list.at(0).number, -1);

        // Runs in the middle were never touched: both lists hold the same jobs.
        const qint64 middle = 2 * JobList::runLength;
        QCOMPARE(&list.at(middle), &snapshot.at(middle));
        QVERIFY(&list.at(0) != &snapshot.at(0));
    }
};

TESSRO_TEST_APPLESS_MAIN(TestJobList)
} // namespace tst_joblist
#include "tst_joblist.moc"
