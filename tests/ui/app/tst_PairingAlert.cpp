// The alert that asks the person at this computer whether another may pair.
#include "TestEnv.h"
#include "core/api/peers/Pairing.h"
#include "core/service/JobStore.h"
#include "core/service/ServiceHost.h"
#include "ui/app/PairingAlert.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include "TestPrograms.h"

namespace tst_PairingAlert {


namespace {

// The name contains markup so the tests can check that it is shown literally. The asker is null,
// so only the tests that set one can observe it going away.
const Peers::ApprovalRequest request{QStringLiteral("<b>Mac A</b>"), QStringLiteral("mac-a.local"),
                                     QStringLiteral("192.168.1.20"), nullptr};

// Records every answer in order, so a test can check that exactly one answer was given. The
// callback captures this, so the Answers must outlive the alert it is handed to.
struct Answers {
    QList<bool> given;
    PairingAlert::Answer callback()
    {
        return [this](bool allowed) { given.append(allowed); };
    }
};

// The alert ask() put on screen.
PairingAlert *openAlert()
{
    // Returns the first visible alert among the top-level widgets, or null. That lets it serve
    // both for waiting until an alert appears and for waiting until it has gone.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *alert = qobject_cast<PairingAlert *>(widget); alert && alert->isVisible())
            return alert;
    return nullptr;
}

} // namespace

class TestPairingAlert : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a fresh environment, and the approval switch is cleared so a value left by an
    // earlier test cannot answer this one's alert.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        qunsetenv("TESSRO_PAIRING_APPROVAL");
    }
    void cleanup()
    {
        // Deletes any alert that ask() left open, so a later test's openAlert() cannot find it,
        // and does so before the environment is torn down.
        qunsetenv("TESSRO_PAIRING_APPROVAL");
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<PairingAlert *>(widget))
                delete widget;
        m_env.reset();
    }

    void textsButtonsAndPlainText()
    {
        Answers answers;
        // The 120 s window is long enough that a time-out never ends this test.
        PairingAlert alert(request, answers.callback(), 120000);
        QCOMPARE(alert.text(), QStringLiteral("„<b>Mac A</b>“ möchte sich mit Tessro koppeln"));
        QCOMPARE(alert.informativeText(),
                 QStringLiteral("Der Rechner „<b>Mac A</b>“ (mac-a.local, 192.168.1.20) möchte Tessro auf diesem Rechner "
                                "benutzen – für Text, Bilder, Sprache und Musik. Die Anfrage kam von der Adresse "
                                "192.168.1.20.\n\nErlauben legt unter „Anwendungen“ einen eigenen Schlüssel für ihn an; "
                                "dort lässt er sich jederzeit wieder entziehen."));
        QCOMPARE(alert.buttons().size(), 2);
        QCOMPARE(alert.allowButton()->text(), QStringLiteral("Erlauben"));
        QCOMPARE(alert.denyButton()->text(), QStringLiteral("Ablehnen"));
        QCOMPARE(alert.defaultButton(), alert.allowButton());
        QCOMPARE(alert.windowModality(), Qt::NonModal);
        alert.show();
        // Exactly two labels carry the name, the main text and the informative text. Both must use
        // plain text so the markup in the name is shown as written, not rendered.
        int labelsWithName = 0;
        for (QLabel *label : alert.findChildren<QLabel *>()) {
            if (!label->text().contains(QStringLiteral("<b>")))
                continue;
            ++labelsWithName;
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(labelsWithName, 2);
        // Building and showing an alert gives no answer by itself.
        QVERIFY(answers.given.isEmpty());
    }

    // A request from this computer itself (a program or page here) says so, and
    // an earlier pairing of the name is said to lose its key.
    void localAskerReplacingAKey()
    {
        Answers answers;
        Peers::ApprovalRequest local = request;
        local.name = QStringLiteral("Büro-Mac");
        local.host = QStringLiteral("buero.local");
        // With the address "lokal", the text says the request came from this computer instead of
        // naming an address. replacesKey adds the paragraph about the old key losing its validity.
        local.address = QStringLiteral("lokal");
        local.replacesKey = true;
        PairingAlert alert(local, answers.callback(), 120000);
        QCOMPARE(alert.informativeText(),
                 QStringLiteral("Der Rechner „Büro-Mac“ (buero.local, lokal) möchte Tessro auf diesem Rechner benutzen – für "
                                "Text, Bilder, Sprache und Musik. Die Anfrage kam von diesem Rechner selbst.\n\n„Tessro "
                                "Büro-Mac“ ist schon gekoppelt: Erlauben ersetzt seinen Schlüssel, der bisherige gilt dann "
                                "nicht mehr.\n\nErlauben legt unter „Anwendungen“ einen eigenen Schlüssel für ihn an; dort "
                                "lässt er sich jederzeit wieder entziehen."));
    }

    void everyEndAnswersOnce_data()
    {
        // Lists the eight ways an alert can end; only pressing "Erlauben" answers true.
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("Erlauben") << "allow" << true;
        QTest::newRow("Ablehnen") << "deny" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("closed") << "close" << false;
        QTest::newRow("destroyed") << "destroy" << false;
        QTest::newRow("time-out") << "timeout" << false;
        QTest::newRow("quit") << "quit" << false;
        QTest::newRow("asker hung up") << "gone" << false;
    }
    void everyEndAnswersOnce()
    {
        QFETCH(QString, end);
        QFETCH(bool, allowed);
        Answers answers;
        Peers::ApprovalRequest asked = request;
        const auto asker = std::make_shared<ClientPresence>();
        asked.asker = asker;
        // Only the time-out row uses a 50 ms window; the others keep 120 s so that nothing but
        // their own action ends them.
        auto *alert = new PairingAlert(asked, answers.callback(), end == u"timeout" ? 50 : 120000);
        // The guard becomes null once the alert is deleted, either by the destroy row or by the
        // alert itself. It tells the test whether deletion is still left to do.
        QPointer<PairingAlert> guard(alert);
        alert->show();
        if (end == u"allow")
            alert->allowButton()->click();
        else if (end == u"deny")
            alert->denyButton()->click();
        else if (end == u"escape")
            QTest::keyClick(alert, Qt::Key_Escape);
        else if (end == u"close")
            alert->close();
        else if (end == u"destroy")
            delete alert;
        else if (end == u"quit")
            QMetaMethod::fromSignal(&QCoreApplication::aboutToQuit).invoke(qApp, Qt::DirectConnection);
        else if (end == u"gone")
            asker->markGone();
        // Waits instead of checking once because the time-out and the departed asker answer later.
        QTRY_COMPARE(answers.given.size(), 1);
        QCOMPARE(answers.given[0], allowed);
        // An alert that still exists must be hidden and marked answered before the test deletes
        // it.
        if (guard) {
            QTRY_VERIFY(!guard->isVisible());
            QVERIFY(guard->isAnswered());
            delete guard.data();
        }
        // Deleting an alert that has already answered must not answer a second time.
        QCOMPARE(answers.given.size(), 1);
    }

    void hookParsing_data()
    {
        using Action = PairingAlert::Hook::Action;
        // The action word is matched without regard to case ("IGNORE"), and an optional "@ms" sets
        // a delay. An unknown word, a delay that is not a number or a negative delay rejects the
        // whole text.
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<PairingAlert::Hook>>("hook");
        QTest::newRow("allow") << "allow" << std::optional(PairingAlert::Hook{Action::allow, 0});
        QTest::newRow("deny with delay") << "deny@250" << std::optional(PairingAlert::Hook{Action::deny, 250});
        QTest::newRow("ignore") << "IGNORE" << std::optional(PairingAlert::Hook{Action::ignore, 0});
        QTest::newRow("unknown") << "yes" << std::optional<PairingAlert::Hook>();
        QTest::newRow("bad delay") << "allow@soon" << std::optional<PairingAlert::Hook>();
        QTest::newRow("negative delay") << "allow@-5" << std::optional<PairingAlert::Hook>();
    }
    void hookParsing()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<PairingAlert::Hook>, hook);
        const auto parsed = PairingAlert::parseHook(text);
        QCOMPARE(parsed.has_value(), hook.has_value());
        if (hook) {
            QCOMPARE(parsed->action, hook->action);
            QCOMPARE(parsed->delayMs, hook->delayMs);
        }
    }

    // The test switch presses the button of a shown alert; "ignore" leaves it
    // to the time-out.
    void hookPressesButton_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("allow after 100 ms") << QByteArray("allow@100") << true;
        QTest::newRow("deny") << QByteArray("deny") << false;
        QTest::newRow("ignore") << QByteArray("ignore") << false;
    }
    void hookPressesButton()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, allowed);
        qputenv("TESSRO_PAIRING_APPROVAL", value);
        Answers answers;
        // The ignore row gets a 300 ms window, so its false answer comes from the time-out rather
        // than from a button.
        PairingAlert::ask(request, answers.callback(), value == "ignore" ? 300 : PairingAlert::defaultWindowMs);
        // Waits for the alert to appear or for an answer. The deny row may already be answered by
        // then, which is why the no-answer check below skips it.
        QTRY_VERIFY(openAlert() || !answers.given.isEmpty());
        if (value != "deny")
            QCOMPARE(answers.given.size(), 0);  // shown first, answered later
        QTRY_COMPARE(answers.given.size(), 1);
        QCOMPARE(answers.given[0], allowed);
        // After answering, the alert must have left the screen.
        QTRY_VERIFY(!openAlert());
    }

    void switchIsLoggedAtStart()
    {
        // Two calls with one understood and one unknown value; both notes must end up in the
        // network log, which is read once afterwards.
        qputenv("TESSRO_PAIRING_APPROVAL", "allow@20");
        PairingAlert::announceSwitch();
        qputenv("TESSRO_PAIRING_APPROVAL", "vielleicht");
        PairingAlert::announceSwitch();
        QFile log(ServiceHost::networkLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QStringLiteral("Kopplung: TESSRO_PAIRING_APPROVAL=allow@20 beantwortet jede Anfrage "
                                              "ohne Rückfrage")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("TESSRO_PAIRING_APPROVAL=vielleicht wird nicht verstanden")), qPrintable(text));
    }

private:
    // Made fresh in init() and dropped in cleanup(), so no test sees another test's environment.
    std::unique_ptr<TestEnv> m_env;
};

// Supplies the test program's main for this class.
TESSRO_TEST_MAIN(TestPairingAlert)
} // namespace tst_PairingAlert
#include "tst_PairingAlert.moc"
