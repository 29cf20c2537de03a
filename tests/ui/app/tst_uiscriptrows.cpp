// What the UI script's "rowheights" step counts as a row too high for its
// text, in a table and in a table made of widgets, and what "beside" measures.
#include "ui/app/UiScriptRows.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_uiscriptrows {

namespace {

const QString longText = QStringLiteral("Für Text gibt es hier noch keine Engine. Text kommt hier von Ollama, LM Studio, "
                                        "einem Dienst oder einem anderen Rechner: auf der Seite „Engines“ installieren.");

QString rowHeights() { return UiScriptRows::check(QStringLiteral("rowheights"), QString()).value_or(QStringLiteral("?")); }

// One row of a widget table: a name, a text of `width` px (wrapped when
// `wraps`) and a button, in a column with the margins the pages give rows.
QWidget *widgetRow(QWidget *parent, const QString &text, int width, bool wraps)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("roleRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 11, 16, 11);
    line->addWidget(new QLabel(QStringLiteral("text-generate"), row));
    auto *label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("text"));
    label->setWordWrap(wraps);
    label->setFixedWidth(width);
    line->addWidget(label);
    line->addWidget(new QPushButton(QStringLiteral("Öffnen"), row));
    return row;
}

} // namespace

class TestUiScriptRows : public QObject {
    Q_OBJECT
private slots:
    // A table's rows: as high as a line of text passes, as high as a cell's
    // widget too; higher than its text, or a text in so narrow a column that
    // it takes a dozen lines, does not.
    void tableRows()
    {
        QStandardItemModel model(3, 2);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("Skript")));
        model.setItem(1, 0, new QStandardItem(QStringLiteral("Notizblock")));
        model.setItem(2, 0, new QStandardItem(longText));
        QTableView view;
        view.setModel(&model);
        view.setAccessibleName(QStringLiteral("Tabelle"));
        view.verticalHeader()->setDefaultSectionSize(30);
        view.setColumnWidth(0, 900);
        auto *button = new QPushButton(QStringLiteral("Kopieren"));
        button->setFixedHeight(44);
        view.setIndexWidget(model.index(1, 1), button);
        view.setRowHeight(1, 50);
        view.resize(1200, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(rowHeights(), QString());

        view.setRowHeight(0, 200);
        QVERIFY2(rowHeights().startsWith(QStringLiteral("row 0 of Tabelle is 200 px high")), qPrintable(rowHeights()));
        view.setRowHeight(0, 30);
        view.setColumnWidth(0, 40);
        view.resizeRowToContents(2);
        QVERIFY2(rowHeights().startsWith(QStringLiteral("row 2 of Tabelle")), qPrintable(rowHeights()));
    }

    // A widget table's rows: a wrapped text of three lines passes; a text
    // of one line in a row held higher, and a text that takes a dozen lines
    // in a narrow column, do not.
    void widgetRows_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rowHeight");  // 0: as the layout makes it
        QTest::addColumn<bool>("high");
        QTest::newRow("one line") << 900 << 0 << false;
        QTest::newRow("three lines") << 300 << 0 << false;
        QTest::newRow("one line held high") << 900 << 300 << true;
        QTest::newRow("a dozen lines") << 60 << 0 << true;
    }
    void widgetRows()
    {
        QFETCH(int, width);
        QFETCH(int, rowHeight);
        QFETCH(bool, high);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        QWidget *row = widgetRow(&window, longText, width, true);
        if (rowHeight > 0)
            row->setFixedHeight(rowHeight);
        column->addWidget(row);
        column->addStretch(1);
        window.resize(1200, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString why = rowHeights();
        QVERIFY2(why.isEmpty() != high, qPrintable(why));
        if (high)
            QVERIFY2(why.startsWith(QStringLiteral("the row „text-generate“ (roleRow) is")), qPrintable(why));
    }

    // "beside": the distance between the nearest edges of two named widgets.
    void beside()
    {
        QWidget window;
        auto *field = new QLabel(QStringLiteral("Adresse"), &window);
        auto *check = new QPushButton(QStringLiteral("Prüfen"), &window);
        field->setGeometry(10, 10, 200, 20);
        check->setGeometry(10, 40, 80, 24);
        window.resize(800, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(UiScriptRows::check(QStringLiteral("beside"), QStringLiteral("Prüfen=Adresse=24")), QString());
        check->move(650, 40);
        QCOMPARE(UiScriptRows::check(QStringLiteral("beside"), QStringLiteral("Prüfen=Adresse=24")),
                 QStringLiteral("Prüfen lies 440 px from Adresse"));
    }
};

TESSRO_TEST_MAIN(TestUiScriptRows)
} // namespace tst_uiscriptrows
#include "tst_uiscriptrows.moc"
