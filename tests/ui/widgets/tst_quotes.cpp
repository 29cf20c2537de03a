// Texts from outside quoted in dialogs: a few lines at most, cut with "…"
// between whole characters, whatever their length; and the dialogs that
// quote them stay on the screen with their buttons and the keyboard.
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/DialogFit.h"
#include "ui/widgets/GeneratorScreenModel.h"
#include "ui/widgets/PopoverPlace.h"
#include "ui/widgets/Quote.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_quotes {

namespace {

// The character every cut quote ends with; rows append it to their expected text, so each cut must
// end with it and an uncut one must not.
const QString ellipsis(QChar(0x2026));
const QChar zeroWidthSpace(0x200B);

// Appends whole copies of piece until size is reached, so the result can run past size by less
// than one piece: 24-character words filling 1 << 20 take 43691 copies, 1048584 characters.
// Reserving size plus one piece up front means the string never grows again inside the loop.
QString repeated(const QString &piece, qsizetype size)
{
    QString text;
    text.reserve(size + piece.size());
    while (text.size() < size)
        text += piece;
    return text;
}

// Pairs the widget's origin, mapped to screen coordinates, with its size, so a dialog and a button
// inside it can be compared in the same coordinates.
QRect globalRect(const QWidget *w) { return {w->mapToGlobal(QPoint(0, 0)), w->size()}; }

} // namespace

class TestQuotes : public QObject {
    Q_OBJECT

private slots:
    // Each row names the function by inLine: Quote::inLine takes only the characters limit, while
    // Quote::block takes both lines and characters.
    void quotes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("inLine");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("quote");

        const QString words = QStringLiteral("Ein Leuchtturm im Sturm ");
        const QString megabyte = repeated(words, 1 << 20);
        QTest::newRow("short, as it is") << QStringLiteral("Ein Gedicht") << true << 1 << 160 << QStringLiteral("Ein Gedicht");
        // Worked cut at 160: six copies of the 24-character words make 144, and "Ein Leuchtturm"
        // brings it to 158. Adding " im" would reach 161, so the quote stops after the last whole
        // word and its trailing space is dropped.
        QTest::newRow("1 MB in a line: after a whole word")
            << megabyte << true << 1 << 160 << words.repeated(6) + QStringLiteral("Ein Leuchtturm") + ellipsis;
        // The block keeps two copies of the words, 47 characters without their final space; the
        // next word, " Ein", would bring it to 51, beyond 48.
        QTest::newRow("1 MB in a block: within its characters")
            << megabyte << false << 6 << 48 << QStringLiteral("Ein Leuchtturm im Sturm Ein Leuchtturm im Sturm") + ellipsis;

        QString manyLines;
        for (int i = 1; i <= 100000; ++i)
            manyLines += QStringLiteral("Zeile %1\n").arg(i);
        // The text has 100000 lines, yet only three are kept with their line breaks, followed by
        // the ellipsis.
        QTest::newRow("many short lines in a block") << manyLines << false << 3 << 480
                                                     << QStringLiteral("Zeile 1\nZeile 2\nZeile 3") + ellipsis;
        const QString sentences = repeated(QStringLiteral("Bitte später erneut versuchen. "), 1 << 16);
        // "Bitte später erneut versuchen." is 30 characters, and the next word would pass 33; the
        // row expects the quote to end at the period, with no ellipsis.
        QTest::newRow("cut after a sentence's end: no … after its mark")
            << sentences << true << 1 << 33 << QStringLiteral("Bitte später erneut versuchen.");
        // Only the first line fits in one line, and it ends with a question mark, so no ellipsis
        // follows it.
        QTest::newRow("lines cut after a question") << QStringLiteral("Wer fragt?\nNiemand.\nDu?") << false << 1 << 480
                                                     << QStringLiteral("Wer fragt?");
        // In a line, the line breaks become spaces: "Zeile 1 Zeile 2 Zeile 3 Zeile" is 29
        // characters, and the whole word "4" would pass 30.
        QTest::newRow("many short lines in a line") << manyLines << true << 1 << 30
                                                    << QStringLiteral("Zeile 1 Zeile 2 Zeile 3 Zeile") + ellipsis;

        const QString endless(1 << 20, u'x');
        const QString run(Quote::wordLimit, u'x');
        // With no space to cut at, the quote keeps exactly Quote::wordLimit characters, even
        // though 160 would allow more.
        QTest::newRow("an endless word in a line: cut after the longest word")
            << endless << true << 1 << 160 << run + ellipsis;
        QStringList runs(10, run);
        // In a block, the endless word is split into runs of Quote::wordLimit joined by zero-width
        // spaces, so it can wrap; ten runs are kept.
        QTest::newRow("an endless word in a block: places to wrap")
            << endless << false << 6 << 10 * Quote::wordLimit << runs.join(zeroWidthSpace) + ellipsis;

        // A cut keeps letters with their marks and emoji of several code points whole.
        const QString accented = QStringLiteral("e\u0301");
        // Each accented letter is two code units, yet a whole letter counts as one: the quote
        // keeps Quote::wordLimit letters, each with its mark.
        QTest::newRow("combining marks at the cut") << accented.repeated(5000) << true << 1 << 160
                                                    << accented.repeated(Quote::wordLimit) + ellipsis;
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QTest::newRow("an emoji sequence at the cut") << family.repeated(5000) << true << 1 << 160
                                                      << family.repeated(Quote::wordLimit) + ellipsis;
        const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
        QTest::newRow("flags at the cut") << (flag + u' ').repeated(200) << true << 1 << 9
                                          << QStringLiteral("%1 %1 %1 %1 %1").arg(flag) + ellipsis;
        // A single letter carrying 5000 marks is longer than any limit and cannot be split, so the
        // quote is nothing but the ellipsis.
        QTest::newRow("a letter of thousands of marks") << u'a' + QString(5000, QChar(0x0300)) + QStringLiteral(" b")
                                                        << true << 1 << 160 << ellipsis;

        // In a line, leading blank lines are dropped and each run of spaces, tabs and line breaks
        // becomes one space.
        QTest::newRow("blank lines before, blanks made one")
            << QStringLiteral("\n\n  \tHallo\n\n  Welt  \n") << true << 1 << 160 << QStringLiteral("Hallo Welt");
        QTest::newRow("a block keeps its indents, drops blanks at line ends")
            << QStringLiteral("\n{\n  \"a\": 1   \n}") << false << 6 << 480 << QStringLiteral("{\n  \"a\": 1\n}");
        // The bell and escape characters are removed rather than replaced, so the letters around
        // them join into "Hallo".
        QTest::newRow("control characters show nothing") << QStringLiteral("Hal\u0007lo\u001b") << true << 1 << 160
                                                         << QStringLiteral("Hallo");
        QTest::newRow("no-break spaces keep their word") << QStringLiteral("a\u00A0b c") << true << 1 << 3
                                                         << QStringLiteral("a\u00A0b") + ellipsis;
    }
    void quotes()
    {
        QFETCH(QString, text);
        QFETCH(bool, inLine);
        QFETCH(int, lines);
        QFETCH(int, characters);
        QFETCH(QString, quote);
        QCOMPARE(inLine ? Quote::inLine(text, characters) : Quote::block(text, lines, characters), quote);
    }

    // A question about an order whose title is a megabyte: on the screen with
    // both buttons, the keyboard on "Abbrechen", the title quoted in a few lines.
    void aQuestionQuotingAMegabyteStaysOnTheScreen()
    {
        QWidget window;
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString prompt = repeated(QStringLiteral("Ein Leuchtturm im Sturm "), 1 << 20);
        bool confirmed = false;
        // The box is held in a QPointer, which becomes null when the box is deleted; the check
        // that closing it with Escape leaves the pointer null relies on this.
        QPointer<QMessageBox> box = ConfirmDialog::open(
            &window, QStringLiteral("question"), GeneratorScreenModel::deleteTitle(prompt),
            QStringLiteral("Alle Versionen und ihre Dateien werden gelöscht."), QStringLiteral("Löschen"),
            [&confirmed] { confirmed = true; });
        QVERIFY(QTest::qWaitForWindowExposed(box));
        const QRect free = box->screen()->availableGeometry();
        // On failure, the message gives the box's position and size.
        QTRY_VERIFY2(free.contains(box->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                        .arg(box->x())
                                                                        .arg(box->y())
                                                                        .arg(box->width())
                                                                        .arg(box->height())));
        for (QAbstractButton *button : box->buttons())
            QVERIFY2(globalRect(box).contains(globalRect(button)), qPrintable(button->text()));
        // Measures the longest label text. The title quotes a megabyte of text, so if it were not
        // cut down, this check would fail.
        qsizetype longest = 0;
        for (QLabel *label : box->findChildren<QLabel *>())
            longest = std::max(longest, label->text().size());
        QVERIFY2(longest < 200, qPrintable(QString::number(longest)));
        QTRY_VERIFY(box->isActiveWindow());
        // The keyboard must start on the button named "cancel", so that Escape or a hasty Enter
        // does not delete anything.
        QCOMPARE(QApplication::focusWidget(), box->findChild<QPushButton *>(QStringLiteral("cancel")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!box);
        // Escape must not run the callback, so confirmed stays false.
        QVERIFY(!confirmed);
    }

    // A dialog larger than the screen's free area is made as large as it and moved within it.
    void aDialogLargerThanTheScreenIsBroughtWithinIt()
    {
        QDialog dialog;
        auto *column = new QVBoxLayout(&dialog);
        auto *button = new QPushButton(QStringLiteral("Schließen"), &dialog);
        column->addStretch(1);
        column->addWidget(button);
        const QRect free = dialog.screen()->availableGeometry();
        // The dialog starts 300 by 400 pixels larger than the free area, and 200 pixels up and
        // left of it, so DialogFit::keep has both to shrink and to move it.
        dialog.resize(free.width() + 300, free.height() + 400);
        dialog.move(free.topLeft() - QPoint(200, 200));
        DialogFit::keep(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(free.contains(dialog.frameGeometry()));
        QVERIFY(globalRect(&dialog).contains(globalRect(button)));
        // Focus has to reach the one button, even after the dialog has been resized.
        QTRY_COMPARE(QApplication::focusWidget(), button);
    }

    void popoverRoom_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("room");
        QTest::newRow("within the window") << QRect(0, 0, 1440, 876) << QRect(200, 100, 1024, 700) << QRect(200, 100, 1024, 700);
        // The room is the part of the window that lies on the screen: the window runs from x -50
        // to 974 and from y 30 to 730, and clipping it to 1024 by 676 gives 974 by 646 at (0, 30).
        QTest::newRow("a window partly off the screen")
            << QRect(0, 0, 1024, 676) << QRect(-50, 30, 1024, 700) << QRect(0, 30, 974, 646);
        QTest::newRow("no window: the screen") << QRect(0, 0, 1024, 676) << QRect() << QRect(0, 0, 1024, 676);
        // When the window lies wholly off the screen, or there is no window, the room is the whole
        // screen.
        QTest::newRow("a window off the screen: the screen")
            << QRect(0, 0, 1024, 676) << QRect(2000, 0, 800, 600) << QRect(0, 0, 1024, 676);
    }
    void popoverRoom()
    {
        QFETCH(QRect, screen);
        QFETCH(QRect, window);
        QFETCH(QRect, room);
        QCOMPARE(PopoverPlace::room(screen, window), room);
    }
};

TESSRO_TEST_MAIN(TestQuotes)
} // namespace tst_quotes
#include "tst_quotes.moc"
