// The small blocks the order views share: the copy button and its
// confirmation, the thumbnail cache, the hover highlight, the changed mark
// and the system clipboard's file reference.
#include "RecordingDesktop.h"
#include "TestEnv.h"

#include "core/service/JobStoreClock.h"
#include "ui/widgets/ChangedDot.h"
#include "ui/widgets/CopyButton.h"
#include "ui/widgets/Desktop.h"
#include "ui/widgets/HoverHighlight.h"
#include "ui/widgets/ThumbnailCache.h"
#include "ui/widgets/ViewClock.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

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

QTEST_MAIN(TestViewBlocks)
#include "tst_viewblocks.moc"
