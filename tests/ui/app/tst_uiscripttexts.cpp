// What the UI script's "nowhere" step reads: the texts of the visible widgets,
// the items of a button's menu as it fills itself on opening (again and again,
// replacing its own widgets), and the items of a choice box; nothing hidden.
#include "ui/app/UiScript.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_uiscripttexts {

class TestUiScriptTexts : public QObject {
    Q_OBJECT
private slots:
    void readsMenusChoicesAndShownWidgetsOnly()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *add = new QToolButton(&window);
        add->setText(QStringLiteral("Hinzufügen"));
        auto *menu = new QMenu(add);
        add->setMenu(menu);
        int fills = 0;
        connect(menu, &QMenu::aboutToShow, menu, [menu, &fills] {
            menu->clear();
            auto *title = new QWidgetAction(menu);
            title->setDefaultWidget(new QLabel(QStringLiteral("Titel"), menu));
            menu->addAction(title);
            menu->addAction(QStringLiteral("&Dienst ") + QString::number(++fills))->setToolTip(QStringLiteral("Hilfe"));
        });
        auto *choice = new QComboBox(&window);
        choice->addItems({QStringLiteral("Eins"), QStringLiteral("Zwei")});
        choice->setPlaceholderText(QStringLiteral("Keine"));
        auto *hidden = new QLabel(QStringLiteral("Versteckt"), &window);
        layout->addWidget(add);
        layout->addWidget(choice);
        layout->addWidget(hidden);
        hidden->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        for (int pass = 1; pass <= 2; ++pass) {
            const QStringList texts = UiScript::shownTexts();
            QVERIFY(texts.contains(QStringLiteral("Hinzufügen")));
            QVERIFY2(texts.contains(QStringLiteral("Dienst ") + QString::number(pass)), qPrintable(texts.join(u'|')));
            QVERIFY(texts.contains(QStringLiteral("Hilfe")));
            QVERIFY(texts.contains(QStringLiteral("Eins")) && texts.contains(QStringLiteral("Zwei")));
            QVERIFY(texts.contains(QStringLiteral("Keine")));
            QVERIFY(!texts.contains(QStringLiteral("Versteckt")));
        }
    }
};

TESSRO_TEST_MAIN(TestUiScriptTexts)
} // namespace tst_uiscripttexts
#include "tst_uiscripttexts.moc"
