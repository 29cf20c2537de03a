// The small blocks the order views share: the copy button and its
// confirmation, the thumbnail cache, the hover highlight, the changed mark
// and the system clipboard's file reference.
#include "RecordingDesktop.h"
#include "TestEnv.h"

#include "core/service/JobStoreClock.h"
#include "ui/widgets/ChangedDot.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/CopyButton.h"
#include "ui/widgets/Desktop.h"
#include "ui/widgets/HoverHighlight.h"
#include "ui/widgets/PromptBlock.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/TextPreview.h"
#include "ui/widgets/ThumbnailCache.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/ViewStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QTextLayout>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>
#include "TestPrograms.h"

namespace tst_viewblocks {

class TestViewBlocks : public QObject {
    Q_OBJECT

    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<RecordingDesktop> m_desktop;

private slots:
    void init()
    {
        m_clock = std::make_shared<ManualClock>();
        ViewClock::install(m_clock);
        m_desktop = RecordingDesktop::install();
    }
    void cleanup()
    {
        ViewClock::install(nullptr);
        Desktop::install(nullptr);
    }

    void copyButtonConfirmsForTwoSeconds()
    {
        CopyButton button(QString(), QStringLiteral("Kopieren"));
        button.show();
        QVERIFY(button.button()->isVisible());
        QTest::mouseClick(button.button(), Qt::LeftButton);
        QCOMPARE(m_desktop->texts, QStringList{QString()});  // an empty text is copied too
        QVERIFY(button.copied());
        QVERIFY(!button.button()->isVisible());
        QVERIFY(button.confirmation()->isVisible());
        button.copy();  // the button is gone meanwhile: nothing more is copied
        QCOMPARE(m_desktop->texts.size(), 1);
        m_clock->advance(1.9);
        QVERIFY(button.copied());
        m_clock->advance(0.2);
        QVERIFY(!button.copied());
        QVERIFY(button.button()->isVisible());
    }

    void goneButtonIsNeverTouched()
    {
        auto *button = new CopyButton(QStringLiteral("x"));
        button->copy();
        QCOMPARE(m_clock->pendingTimers(), 1);
        delete button;
        m_clock->advance(3);  // the wait went with its view
        QCOMPARE(m_desktop->texts, QStringList{QStringLiteral("x")});
    }

    // A file replaced in place (a version generated again) is read anew.
    void thumbnailsFollowTheFile()
    {
        TestEnv env;
        ThumbnailCache::clear();
        const QString path = env.root() + QStringLiteral("/Version 2.png");
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(path));
        QCOMPARE(ThumbnailCache::image(path).pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(ThumbnailCache::image(path).pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(ThumbnailCache::count(), 1);

        QImage blue(16, 16, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        const QString other = env.root() + QStringLiteral("/neu.png");
        QVERIFY(blue.save(other));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
        QCOMPARE(ThumbnailCache::image(path).pixelColor(0, 0), QColor(Qt::blue));
        QCOMPARE(ThumbnailCache::count(), 1);  // the old entry went

        QFile broken(env.root() + QStringLiteral("/kaputt.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("no image");
        broken.close();
        QVERIFY(ThumbnailCache::image(broken.fileName()).isNull());
        QVERIFY(ThumbnailCache::image(env.root() + QStringLiteral("/fehlt.png")).isNull());
        QCOMPARE(ThumbnailCache::count(), 1);  // nothing remembered for them

        QImage big(2000, 1000, QImage::Format_RGB32);
        big.fill(Qt::green);
        QVERIFY(big.save(env.root() + QStringLiteral("/gross.png")));
        QCOMPARE(ThumbnailCache::image(env.root() + QStringLiteral("/gross.png")).size(), QSize(512, 256));
    }

    void hoverHighlight()
    {
        QWidget line;
        line.resize(100, 30);
        HoverHighlight *hover = HoverHighlight::attach(&line, true);
        QCOMPARE(line.cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!hover->showsBackground());
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&line, &enter);
        QVERIFY(hover->showsBackground());
        const QImage hovered = line.grab().toImage();
        hover->setHighlight(false);  // the line got selected under the pointer
        QVERIFY(!hover->showsBackground());
        QVERIFY(hover->hovering());
        const QImage selected = line.grab().toImage();
        QVERIFY(hovered.pixelColor(50, 15) != selected.pixelColor(50, 15));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&line, &leave);
        QVERIFY(!hover->hovering());

        QWidget header;
        HoverHighlight *off = HoverHighlight::attach(&header, false);
        QApplication::sendEvent(&header, &enter);
        QVERIFY(!off->showsBackground());
        QCOMPARE(header.cursor().shape(), Qt::PointingHandCursor);
    }

    void changedDot()
    {
        ChangedDot dot;
        QCOMPARE(dot.size(), QSize(6, 6));
        QCOMPARE(dot.toolTip(), QStringLiteral("Geändert gegenüber der Grundlage"));
        QCOMPARE(dot.accessibleName(), dot.toolTip());
        const QColor centre = dot.grab().toImage().pixelColor(3, 3);
        QCOMPARE(centre.blue(), 255);
        QVERIFY(centre.red() < 20);
    }

    // A line of parts joined by " · " breaks between whole parts where the
    // width ends, never inside a date; a part wider than the line still wraps
    // at its words, and the last allowed line ends in "…".
    void clampedLabelBreaksBetweenParts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QString>("widthOf");  // the width is this text's, and a pixel
        QTest::addColumn<QStringList>("lines");
        const QString meta = QStringLiteral("Auftrag 0003 · 1 Version · 12/09, 9:06 PM");
        QTest::newRow("fits") << meta << 4 << meta << QStringList{meta};
        QTest::newRow("two parts, then the date")
            << meta << 4 << QStringLiteral("Auftrag 0003 · 1 Version")
            << QStringList{QStringLiteral("Auftrag 0003 · 1 Version"), QStringLiteral("12/09, 9:06 PM")};
        QTest::newRow("one part a line")
            << meta << 4 << QStringLiteral("12/09, 9:06 PM")
            << QStringList{QStringLiteral("Auftrag 0003"), QStringLiteral("1 Version"), QStringLiteral("12/09, 9:06 PM")};
        QTest::newRow("a long part wraps at words")
            << QStringLiteral("Auftrag 0007 · Version 2 wird neu generiert …") << 4 << QStringLiteral("Version 2 wird")
            << QStringList{QStringLiteral("Auftrag 0007"), QStringLiteral("Version 2 wird"), QStringLiteral("neu generiert"),
                           QStringLiteral("…")};
    }

    void clampedLabelBreaksBetweenParts()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(QString, widthOf);
        QFETCH(QStringList, lines);
        ClampedLabel label(text, maxLines);
        label.setSeparator(QStringLiteral(" · "));
        const int width = label.fontMetrics().horizontalAdvance(widthOf) + 1;
        QCOMPARE(label.linesFor(width).join(u'/'), lines.join(u'/'));
        QCOMPARE(label.heightForWidth(width), int(lines.size()) * label.fontMetrics().lineSpacing());
    }

    void clampedLabelEndsItsLastLineWithEllipsis()
    {
        ClampedLabel label(QStringLiteral("Auftrag 0003 · 1 Version · 12/09, 9:06 PM · von Notizen"), 2);
        label.setSeparator(QStringLiteral(" · "));
        const int width = label.fontMetrics().horizontalAdvance(QStringLiteral("12/09, 9:06 PM")) + 1;
        const QStringList lines = label.linesFor(width);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), QStringLiteral("Auftrag 0003"));
        QVERIFY2(lines.last().endsWith(u'…'), qPrintable(lines.last()));
        QCOMPARE(label.toolTip(), label.fullText());
    }

    // At the width it asks for, a label shows its whole text: the fact chips
    // of the stage bars ("Testdienst · fake-tts", a running time) in their
    // small medium font are never cut while they have room.
    void clampedLabelShowsItsTextWholeAtItsOwnWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("engine and model") << QStringLiteral("Testdienst · fake-tts");
        QTest::newRow("running time") << QStringLiteral("fake-tts · 0,0 s");
        QTest::newRow("minutes") << QStringLiteral("Wolke · bild-1 · 1 min 01 s");
        QTest::newRow("reading") << QStringLiteral("LM · qwen3 · Einlesen 0,5 s (20 T/s)");
        QTest::newRow("digits") << QStringLiteral("1,9 s");
    }
    void clampedLabelShowsItsTextWholeAtItsOwnWidth()
    {
        QFETCH(QString, text);
        for (const int size : {10, 11, 12, 13}) {
            ClampedLabel label(text, 1);
            ViewStyle::styleLabel(&label, ViewStyle::system(size, QFont::Medium), ViewStyle::Tint::secondary);
            label.resize(label.sizeHint());
            QCOMPARE(label.text(), text);
            QVERIFY(!label.linesFor(label.sizeHint().width()).first().endsWith(u'…'));
        }
    }

    // A text of a megabyte (a prompt sent through the API) shows as its start
    // would: the same lines, the last cut with "…", a tooltip of bounded length.
    void clampedLabelShowsTheStartOfAHugeText_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("separator");
        QTest::newRow("one line of words") << QStringLiteral("ein Leuchtturm im Sturm ") << QString();
        QTest::newRow("one word") << QStringLiteral("x") << QString();
        QTest::newRow("lines") << QStringLiteral("Zeile\n") << QString();
        QTest::newRow("parts") << QStringLiteral("Teil · ") << QStringLiteral(" · ");
    }
    void clampedLabelShowsTheStartOfAHugeText()
    {
        QFETCH(QString, line);
        QFETCH(QString, separator);
        const QString huge = line.repeated(1024 * 1024 / line.size());
        const QString start = huge.left(20000);
        ClampedLabel label(huge, 3);
        ClampedLabel shorter(start, 3);
        label.setSeparator(separator);
        shorter.setSeparator(separator);
        for (int width : {80, 400, 5000}) {
            const QStringList lines = label.linesFor(width);
            QCOMPARE(lines, shorter.linesFor(width));
            QCOMPARE(lines.size(), 3);
            QVERIFY2(lines.last().endsWith(u'…'), qPrintable(lines.last()));
        }
        QCOMPARE(label.fullText(), huge);
        QVERIFY(label.toolTip().size() < 2000);
        // A screen reader gets the first words as the name, the tooltip's text as the description.
        QCOMPARE(label.accessibleName(), TextPreview::name(huge));
        QCOMPARE(label.accessibleDescription(), label.toolTip());
    }

    // The name a screen reader reads for a prompt: its first words, one line, cut with "…".
    void accessibleNamesAreTheFirstWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("short") << QStringLiteral("Ein Gedicht über den Herbst") << QStringLiteral("Ein Gedicht über den Herbst");
        QTest::newRow("lines") << QStringLiteral("Ein Gedicht\n\n  über den Herbst\n")
                               << QStringLiteral("Ein Gedicht über den Herbst");
        QTest::newRow("a megabyte of words")
            << QStringLiteral("ein Leuchtturm im Sturm ").repeated(1024 * 1024 / 24)
            << QStringLiteral("ein Leuchtturm im Sturm ein Leuchtturm im Sturm ein Leuchtturm im Sturm ein Leuchtturm im Sturm…");
        QTest::newRow("one long word") << QString(1024 * 1024, u'x') << QString(99, u'x') + QStringLiteral("…");
        QTest::newRow("blanks after a short start")
            << QStringLiteral("Kurz") + QString(5000, u' ') + QStringLiteral("Ende") << QStringLiteral("Kurz…");
    }
    void accessibleNamesAreTheFirstWords()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(TextPreview::name(text), name);
    }

    // A long prompt shows about a screen of its start, cut by characters or
    // by lines, with the note; a short one shows whole.
    void promptBlockShowsTheStartOfALongText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::newRow("one long line") << QString(1024 * 1024, u'x') << true;
        QTest::newRow("many short lines") << QStringLiteral("Strophe\n").repeated(20000) << true;
        QTest::newRow("a poem") << QStringLiteral("Strophe\n").repeated(12) << false;
    }
    void promptBlockShowsTheStartOfALongText()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        PromptBlock block(QStringLiteral("Prompt"), text);
        // An endless word wraps at its places to wrap, not past the label's edge.
        const QString shown = QString(block.textLabel()->text()).remove(QChar(0x200B));
        const int lines = block.textLabel()->heightForWidth(400) / block.textLabel()->fontMetrics().lineSpacing();
        if (!shown.contains(u'\n'))
            QVERIFY2(lines > 10, qPrintable(QString::number(lines)));
        QVERIFY(shown.size() <= 1200 + 2);
        QVERIFY(shown.count(u'\n') < 24);
        QCOMPARE(shown == text, !cut);
        QCOMPARE(block.cutNote() != nullptr, cut);
        if (cut)
            QCOMPARE(block.cutNote()->text(), QStringLiteral("Gekürzt: %1 Zeichen, „Kopieren“ nimmt den ganzen Text.")
                                                  .arg(QLocale(QLocale::German).toString(text.size())));
        QCOMPARE(block.copyButton()->text(), text);
    }

    // An endless word shows with places to wrap, yet what the copy keys take
    // from a selection is the word as it was written.
    void promptBlockCopiesWhatWasWritten()
    {
        const QString text = QStringLiteral("Fasse https://example.org/") + QString(300, u'a') + QStringLiteral(" zusammen");
        PromptBlock block(QStringLiteral("Prompt"), text);
        QLabel *label = block.textLabel();
        QVERIFY(label->text().contains(QChar(0x200B)));
        label->setSelection(0, int(label->text().size()));
        m_desktop->texts.clear();
        QTest::keySequence(label, QKeySequence::Copy);
        QCOMPARE(m_desktop->texts, QStringList{text});
    }

    // An endless word breaks at the label's edge at any width: every line but
    // the last is full (its next letter would not fit) and none runs past the
    // edge; a screen reader reads the word without the places to wrap.
    void promptBlockBreaksAnEndlessWordAtItsEdge_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("a narrow column") << 230;
        QTest::newRow("a wide column") << 700;
    }
    void promptBlockBreaksAnEndlessWordAtItsEdge()
    {
        QFETCH(int, width);
        const QString text = QStringLiteral("Sturmflut") + QString(2000, u'x') + QStringLiteral("ende");
        PromptBlock block(QStringLiteral("Prompt"), text);
        QLabel *label = block.textLabel();
        QTextLayout layout(label->text(), label->font(), label);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
        QVERIFY(layout.lineCount() > 3);
        const qreal letter = QFontMetricsF(label->font(), label).horizontalAdvance(u'x');
        for (int i = 0; i < layout.lineCount() - 1; ++i) {
            const qreal used = layout.lineAt(i).naturalTextWidth();
            QVERIFY2(used <= width && used + letter > width,
                     qPrintable(QStringLiteral("line %1 uses %2 px of %3").arg(i + 1).arg(used).arg(width)));
        }
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(label);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), TextPreview::opening(text, TextPreview::blockLimit, TextPreview::blockLines));
    }

    // A placeholder longer than a line wraps clear of the field's right border,
    // as typed text does, at whatever width the field has.
    void placeholderKeepsClearOfTheBorder()
    {
        RecipeTextBox box(QStringLiteral("Nachfrage oder Änderungswunsch"),
                          QStringLiteral("Etwa: kürzer, als Tabelle, auf Englisch … – das Gespräch bisher geht mit."), 5, 16,
                          false, false);
        box.show();
        for (int width = 200; width <= 420; width += 7) {
            box.resize(width, 220);
            QCoreApplication::processEvents();
            const QImage image = box.field()->grab().toImage();
            const QRgb background = image.pixel(image.width() - 2, image.height() - 2);
            for (int x = image.width() - 9; x < image.width(); ++x)
                for (int y = 0; y < image.height(); ++y)
                    QVERIFY2(image.pixel(x, y) == background,
                             qPrintable(QStringLiteral("width %1: ink at %2, %3").arg(width).arg(x).arg(y)));
        }
    }

    // A request text with a line too long to lay out shows its start and a
    // note and takes no typing; the box still gives and copies the whole text.
    void recipeTextBoxKeepsATextTooLongToEdit()
    {
        RecipeTextBox box(QStringLiteral("Prompt"), QString(), 3, 14, false, true);
        QSignalSpy changes(&box, &RecipeTextBox::textChanged);
        const QString huge = QStringLiteral("Ein Leuchtturm im Sturm. ") + QString(1024 * 1024, u'x');
        box.setText(huge);
        QVERIFY(box.isCut());
        QCOMPARE(box.text(), huge);
        QVERIFY(box.field()->toPlainText().size() < 5000);
        QVERIFY(box.field()->isReadOnly());
        QCOMPARE(box.cutNote()->text(),
                 QStringLiteral("Gekürzt: 1.048.601 Zeichen, zu lang zum Bearbeiten; „Kopieren“ nimmt den ganzen Text."));
        QCOMPARE(box.copyButton()->text(), huge);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.last().at(0).toString(), huge);

        // Many lines of ordinary length are edited as usual.
        const QString lines = QStringLiteral("Strophe\n").repeated(20000);
        box.setText(lines);
        QVERIFY(!box.isCut());
        QVERIFY(!box.field()->isReadOnly());
        QVERIFY(box.cutNote()->isHidden());
        QCOMPARE(box.text(), lines);
        QCOMPARE(box.field()->toPlainText(), lines);
        QCOMPARE(changes.last().at(0).toString(), lines);
    }

    void systemClipboardHoldsOneFile()
    {
        Desktop::install(nullptr);
        QClipboard *clipboard = QGuiApplication::clipboard();
        Desktop::shared().copyText(QStringLiteral("vorher"));
        const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/Version 1.wav"));
        QVERIFY(Desktop::shared().copyFile(file));
        QCOMPARE(clipboard->mimeData()->urls(), QList<QUrl>{file});
        QCOMPARE(clipboard->mimeData()->formats(), QStringList{QStringLiteral("text/uri-list")});
        QVERIFY(!Desktop::shared().copyImage(QImage()));
    }
};

TESSRO_TEST_MAIN(TestViewBlocks)
} // namespace tst_viewblocks
#include "tst_viewblocks.moc"
