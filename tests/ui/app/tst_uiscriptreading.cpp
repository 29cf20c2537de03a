// What the UI script's "readable" step counts as a text shown neither whole nor
// ending in "…", and what "inview" counts as out of view: labels, buttons,
// fields, table cells and headers, each as a person sees it.
#include "ui/app/UiScriptReading.h"
#include "ui/widgets/ButtonGaps.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTableView>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_uiscriptreading {

namespace {

const QString longName = QStringLiteral("Nachtschicht-Skript der Abteilung Einkauf und Logistik zum Zusammenfassen aller "
                                        "Protokolle, Mails und Lieferscheine des Tages");

QString cuts(QWidget *root) { return UiScriptReading::cutTexts(root).join(QStringLiteral(" | ")); }

QString inView(const QString &text)
{
    return UiScriptReading::check(QStringLiteral("inview"), text).value_or(QStringLiteral("?"));
}

// Shown and laid out, as the step finds a window.
void show(QWidget &window, QSize size)
{
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

} // namespace

class TestUiScriptReading : public QObject {
    Q_OBJECT
private slots:
    // A label shows its text within its room and within what its parents show of it.
    void labels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("parentWidth");
        QTest::addColumn<bool>("cut");
        QTest::newRow("room for the name") << QStringLiteral("image-recognize") << false << 300 << 400 << false;
        QTest::newRow("a letter short of the name") << QStringLiteral("image-recognize") << false << -4 << 400 << true;
        QTest::newRow("elided to its room") << QStringLiteral("image-recog…") << false << 0 << 400 << false;
        QTest::newRow("begins with …") << QStringLiteral("…-recognize") << false << 300 << 400 << true;
        QTest::newRow("its parent cuts it off") << QStringLiteral("image-recognize") << false << 300 << 60 << true;
        QTest::newRow("wrapped in its room") << longName << true << 200 << 400 << false;
        QTest::newRow("wrapped, a line too low") << longName << true << -1 << 400 << true;
    }
    void labels()
    {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        QFETCH(int, width);
        QFETCH(int, parentWidth);
        QFETCH(bool, cut);
        QWidget window;
        auto *parent = new QWidget(&window);
        parent->setGeometry(10, 10, parentWidth, 200);
        auto *label = new QLabel(text, parent);
        label->setWordWrap(wraps);
        const int textWidth = label->fontMetrics().horizontalAdvance(text);
        if (wraps) {
            // Its lines at 200 px, or a line less than they need.
            const int high = label->heightForWidth(200);
            label->setGeometry(0, 0, 200, width < 0 ? high - label->fontMetrics().lineSpacing() : high);
        } else {
            label->setGeometry(0, 0, width > 0 ? width : textWidth + width, label->sizeHint().height());
        }
        show(window, QSize(600, 300));
        const QString why = cuts(&window);
        QVERIFY2(why.isEmpty() != cut, qPrintable(why));
        if (cut)
            QVERIFY2(why.contains(QStringLiteral("„") + text.left(20)), qPrintable(why));
    }

    // Below what a scrolled view shows is not cut (scrolling brings it in),
    // but it is not in view either.
    void scrolledLabels()
    {
        QScrollArea area;
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *spacer = new QWidget(content);
        spacer->setFixedHeight(900);
        column->addWidget(spacer);
        auto *below = new QLabel(QStringLiteral("In der Engine ist etwas schiefgegangen."), content);
        column->addWidget(below);
        area.setWidget(content);
        area.setWidgetResizable(true);
        show(area, QSize(500, 300));
        QCOMPARE(cuts(&area), QString());
        QVERIFY2(inView(QStringLiteral("In der Engine")).contains(QStringLiteral("without scrolling")),
                 qPrintable(inView(QStringLiteral("In der Engine"))));
        area.ensureWidgetVisible(below);
        QTRY_COMPARE(inView(QStringLiteral("In der Engine")), QString());
        QVERIFY(inView(QStringLiteral("Nirgends")).startsWith(QStringLiteral("no visible label")));
    }

    // "fills": an endless word breaks where its label's line is full, and no
    // line runs past the label's edge.
    void fills_data()
    {
        QTest::addColumn<int>("every");  // a place to wrap after every so many letters
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("how");  // the start of the reason, empty when it holds
        QTest::newRow("after each letter, narrow") << 1 << 150 << QString();
        QTest::newRow("after each letter, wide") << 1 << 500 << QString();
        QTest::newRow("every 48 letters in a wide label") << 48 << 500 << QStringLiteral("line 1 of „Sturmflut");
        QTest::newRow("every 48 letters past a narrow label's edge") << 48 << 150 << QStringLiteral("line 1 of „Sturmflut");
    }
    void fills()
    {
        QFETCH(int, every);
        QFETCH(int, width);
        QFETCH(QString, how);
        QString text = QStringLiteral("Sturmflut");
        for (int i = 0; i < 600; ++i)
            text += (i % every == every - 1 ? QStringLiteral("x\u200B") : QStringLiteral("x"));
        QWidget window;
        auto *label = new QLabel(text, &window);
        label->setWordWrap(true);
        label->setGeometry(10, 10, width, label->heightForWidth(width));
        show(window, QSize(width + 20, label->height() + 20));
        const QString why = UiScriptReading::check(QStringLiteral("fills"), QStringLiteral("Sturmflut")).value_or(QStringLiteral("?"));
        if (how.isEmpty())
            QCOMPARE(why, QString());
        else
            QVERIFY2(why.startsWith(how), qPrintable(why));
        QVERIFY(UiScriptReading::check(QStringLiteral("fills"), QStringLiteral("Ebbe"))->startsWith(QStringLiteral("no visible")));
    }

    // A button's text fits its button.
    void buttons()
    {
        QWidget window;
        auto *button = new QPushButton(QStringLiteral("Einrichten und laden"), &window);
        button->setGeometry(10, 10, button->sizeHint().width(), button->sizeHint().height());
        show(window, QSize(400, 100));
        QCOMPARE(cuts(&window), QString());
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) / 2);
        QTRY_VERIFY2(cuts(&window).startsWith(QStringLiteral("button QPushButton „Einrichten und laden“: needs")), qPrintable(cuts(&window)));
    }

    // A field too narrow for its text shows the text's start, not its end.
    void fields()
    {
        QWidget window;
        auto *field = new QLineEdit(&window);
        field->setGeometry(10, 10, 200, field->sizeHint().height());
        auto *other = new QLineEdit(&window);
        other->setGeometry(10, 50, 200, other->sizeHint().height());
        show(window, QSize(400, 100));
        other->setFocus();
        field->setText(longName);  // the cursor goes to the end
        field->repaint();
        QVERIFY2(cuts(&window).startsWith(QStringLiteral("field")), qPrintable(cuts(&window)));
        field->setCursorPosition(0);
        field->repaint();
        QCOMPARE(cuts(&window), QString());
        // The keyboard in it does not make it show its end…
        field->setFocus();
        field->end(false);
        field->repaint();
        QVERIFY2(cuts(&window).startsWith(QStringLiteral("field")), qPrintable(cuts(&window)));
        // …but while it is typed in, the text follows the cursor.
        QTest::keyClick(field, Qt::Key_X);
        field->repaint();
        QCOMPARE(cuts(&window), QString());
    }

    // A choice box narrower than its choice: the platform style cuts it off,
    // the window's style ends it in "…".
    void choices()
    {
        QWidget window;
        auto *box = new QComboBox(&window);
        box->addItem(longName);
        box->setGeometry(10, 10, 200, box->sizeHint().height());
        show(window, QSize(400, 100));
        QVERIFY2(cuts(&window).startsWith(QStringLiteral("choice")), qPrintable(cuts(&window)));
        ButtonGaps style(QApplication::style()->name());
        box->setStyle(&style);
        QCOMPARE(cuts(&window), QString());
        box->setStyle(nullptr);
    }

    // A tool button of text alone ends it in "…" only where it is narrower
    // than its text: at the width it asks for it shows the whole text.
    void toolButtons()
    {
        QWidget window;
        ButtonGaps style(QApplication::style()->name());
        auto *button = new QToolButton(&window);
        button->setStyle(&style);
        button->setAutoRaise(true);
        button->setText(QStringLiteral("+ Anlass für Spracherkennung"));
        // A menu opened by a click on the text, without its arrow.
        button->setPopupMode(QToolButton::InstantPopup);
        button->setMenu(new QMenu(button));
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; }"));
        button->setGeometry(QRect(QPoint(10, 10), button->sizeHint()));
        show(window, QSize(400, 100));
        QCOMPARE(cuts(&window), QString());
        button->setFixedWidth(button->sizeHint().width() / 2);
        QCOMPARE(cuts(&window), QString());  // too narrow, and ends in "…"
        button->setStyle(nullptr);
    }

    // A table's cell elides a long text at its end; it cuts no short text, a
    // header's neither, elides nowhere else and runs past no edge.
    void cells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        QTest::newRow("whole") << longName << int(Qt::ElideRight) << 900 << false;
        QTest::newRow("a long text elided at its end") << longName << int(Qt::ElideRight) << 200 << false;
        QTest::newRow("elided in the middle") << longName << int(Qt::ElideMiddle) << 200 << true;
        QTest::newRow("cut without …") << longName << int(Qt::ElideNone) << 200 << true;
        QTest::newRow("a time cut") << QStringLiteral("17.06., 03:45:12") << int(Qt::ElideRight) << 60 << true;
    }
    void cells()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QFETCH(int, width);
        QFETCH(bool, cut);
        QStandardItemModel model(2, 1);
        model.setHorizontalHeaderLabels({QStringLiteral("Zeit")});
        model.setItem(0, 0, new QStandardItem(QStringLiteral("kurz")));
        model.setItem(1, 0, new QStandardItem(text));
        QTableView view;
        view.setModel(&model);
        view.setTextElideMode(Qt::TextElideMode(mode));
        view.setWordWrap(false);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.horizontalHeader()->setStretchLastSection(false);
        view.setColumnWidth(0, width);
        show(view, QSize(1000, 300));
        const QString why = cuts(&view);
        QVERIFY2(why.isEmpty() != cut, qPrintable(why));
        if (cut)
            QVERIFY2(why.startsWith(QStringLiteral("cell (1, 0)")), qPrintable(why));
    }

    // A column beyond the view's edge with no scroll bar to reach it, and a
    // header too narrow for its word.
    void cellsBeyondTheirRoom()
    {
        QStandardItemModel model(1, 2);
        model.setHorizontalHeaderLabels({QStringLiteral("Anwendung"), QStringLiteral("Details")});
        model.setItem(0, 0, new QStandardItem(QStringLiteral("Skript")));
        model.setItem(0, 1, new QStandardItem(longName));
        QTableView view;
        view.setModel(&model);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.horizontalHeader()->setStretchLastSection(false);
        view.setColumnWidth(0, 200);
        view.setColumnWidth(1, 900);
        show(view, QSize(1200, 200));
        QCOMPARE(cuts(&view), QString());
        view.setColumnWidth(0, 800);
        QTRY_VERIFY2(cuts(&view).contains(QStringLiteral("runs past the edge")), qPrintable(cuts(&view)));
        view.setColumnWidth(0, 14);
        view.setColumnWidth(1, 900);
        QTRY_VERIFY2(cuts(&view).startsWith(QStringLiteral("cell (0, 0)")), qPrintable(cuts(&view)));
        QVERIFY2(cuts(&view).contains(QStringLiteral("header 0 of")), qPrintable(cuts(&view)));
    }
};

TESSRO_TEST_MAIN(TestUiScriptReading)
} // namespace tst_uiscriptreading
#include "tst_uiscriptreading.moc"
