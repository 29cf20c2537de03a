// The robot face, the logo, the crown of the word mark and the brand colour,
// rendered to images.
#include "ui/widgets/BrandColors.h"
#include "ui/widgets/RobotFace.h"
#include "ui/widgets/Symbols.h"
#include "ui/widgets/TessroLogo.h"
#include "ui/widgets/VelmMarks.h"

#include <QPainter>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_marks {

namespace {
// Alpha at a point given in fractions with y growing upwards, as the face is drawn.
int alphaAt(const QImage &img, qreal fx, qreal fy)
{
    const int x = int(fx * img.width());
    const int y = int((1 - fy) * img.height());
    return qAlpha(img.pixel(x, y));
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(30, 30, 30));
    p.setColor(QPalette::WindowText, QColor(235, 235, 235));
    p.setColor(QPalette::Base, QColor(45, 45, 45));
    p.setColor(QPalette::Text, QColor(235, 235, 235));
    return p;
}

QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(240, 240, 240));
    p.setColor(QPalette::WindowText, QColor(20, 20, 20));
    return p;
}
} // namespace

class TestMarks : public QObject {
    Q_OBJECT
private slots:
    void robotFace()
    {
        const QImage idle = RobotFace::image(200, Qt::black, false);
        const QImage busy = RobotFace::image(200, Qt::black, true);
        QCOMPARE(idle.size(), QSize(200, 200));
        // Head, ears, stalk and ball are solid.
        QCOMPARE(alphaAt(idle, 0.2, 0.2), 255);
        QCOMPARE(alphaAt(idle, 0.08, 0.39), 255);   // left ear
        QCOMPARE(alphaAt(idle, 0.5, 0.75), 255);    // stalk
        QCOMPARE(alphaAt(idle, 0.5, 0.89), 255);    // ball
        QCOMPARE(alphaAt(idle, 0.5, 0.04), 0);      // below the head
        // Eyes and mouth are holes.
        QCOMPARE(alphaAt(idle, 0.355, 0.455), 0);
        QCOMPARE(alphaAt(idle, 0.645, 0.455), 0);
        QCOMPARE(alphaAt(idle, 0.5, 0.23), 0);
        // Busy: a solid pupil in each eye, with an empty ring around it.
        QCOMPARE(alphaAt(busy, 0.355, 0.455), 255);
        QCOMPARE(alphaAt(busy, 0.645, 0.455), 255);
        QCOMPARE(alphaAt(busy, 0.355 + 0.06, 0.455), 0);
        QCOMPARE(alphaAt(busy, 0.645 - 0.06, 0.455), 0);
        QCOMPARE(alphaAt(busy, 0.5, 0.23), 0);
        // Nothing is rounded to whole points: the stalk at 18 is 0.9 wide, the pupils 1.62.
        const QRectF outline = RobotFace::path(QRectF(0, 0, 18, 18)).boundingRect();
        QCOMPARE(outline.width(), 18 * 0.92);  // ear to ear
        QCOMPARE(RobotFace::pupils(QRectF(0, 0, 18, 18)).boundingRect().height(), 18 * 0.09);
    }

    void logo()
    {
        const QRectF face = TessroLogo::faceRect(112);
        QCOMPARE(face.width(), 62.72);
        QCOMPARE(face.center().y() - 56, 1.568);
        QCOMPARE(face.center().x(), 56.0);
        QCOMPARE(TessroLogo::cornerRadius(112), 28.0);
        QImage img(112, 112, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        TessroLogo::paint(p, 112, lightPalette());
        p.end();
        QCOMPARE(qAlpha(img.pixel(2, 2)), 0);  // outside the rounded corner
        QVERIFY(qAbs(qAlpha(img.pixel(56, 8)) - 0.09 * 255) <= 1);  // the tint
        // A head pixel of the face is the brand colour.
        const QColor head = QColor::fromRgba(img.pixel(int(face.left() + 0.2 * face.width()), int(face.bottom() - 0.2 * face.height())));
        QCOMPARE(head.name(), QStringLiteral("#007aff"));
        const QString shot = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("logo-112.png");
        QVERIFY(img.save(shot));
    }

    void crown()
    {
        VelmWordmark mark(34);
        QCOMPARE(mark.topInset(), 0.22 * 34);
        const QRectF word = mark.brandWordRect();
        const QRectF crown = mark.crownRect();
        QCOMPARE(crown.width(), 21.76);
        QVERIFY(qAbs(crown.height() - 18.13) < 0.005);
        QVERIFY(qAbs(crown.left() - word.left() - 0.68) < 1e-9);
        QVERIFY(qAbs(word.top() - crown.top() - 14.28) < 1e-9);
        QVERIFY(qAbs(word.top() - 7.48) < 1e-9);
        // The crown fills its frame; in a frame that is not 6:5 it stretches.
        const QRectF bounds = VelmCrown::path(QRectF(0, 0, 24, 20)).boundingRect();
        QCOMPARE(bounds, QRectF(0.8, 0.2, 22.4, 18.8));
        const QRectF wide = VelmCrown::path(QRectF(0, 0, 48, 20)).boundingRect();
        QCOMPARE(wide, QRectF(1.6, 0.2, 44.8, 18.8));
        QVERIFY(VelmCrown::path(QRectF(0, 0, 24, 20), VelmCrown::Part::body).boundingRect().top() > 3);
        QVERIFY(VelmCrown::path(QRectF(0, 0, 24, 20), VelmCrown::Part::jewels).boundingRect().bottom() < 7);
        // Drawn, the crown is gold.
        mark.setPalette(lightPalette());
        mark.resize(mark.sizeHint());
        const QImage img = mark.grab().toImage();
        const QPointF jewel(crown.left() + (10.1 + 1.9) * crown.width() / 24, crown.top() + 2.1 * crown.height() / 20 + mark.overhang());
        QCOMPARE(QColor(img.pixel(jewel.toPoint())).name(), QStringLiteral("#c9971f"));
    }

    void brandFollowsPaletteWithoutRebuild()
    {
        TessroLogo logo(112);
        logo.setPalette(lightPalette());
        const QRectF face = TessroLogo::faceRect(112);
        const QPoint head(int(face.left() + 0.2 * face.width()), int(face.bottom() - 0.2 * face.height()));
        QCOMPARE(QColor(logo.grab().toImage().pixel(head)).name(), QStringLiteral("#007aff"));
        QVERIFY(!BrandColors::isDark(logo.palette()));
        logo.setPalette(darkPalette());
        QVERIFY(BrandColors::isDark(logo.palette()));
        QCOMPARE(QColor(logo.grab().toImage().pixel(head)).name(), QStringLiteral("#0a84ff"));
        QCOMPARE(BrandColors::gold(true).name(), QStringLiteral("#e6be55"));
    }

    void symbols()
    {
        for (const char *name : {"chat-text", "image", "soundwave", "music-note", "speedometer2", "box-seam", "cpu",
                                 "person-badge", "magic", "key", "card-list", "hdd-rack", "chevron-down",
                                 "arrow-left-right", "exclamation-circle", "layout-sidebar-reverse"})
            QVERIFY2(Symbols::exists(QString::fromLatin1(name)), name);
        QVERIFY(QFile::exists(":/symbols/LICENSE"));
        // Drawn in the colour of its place.
        const QImage img = Symbols::pixmap("layout-sidebar-reverse", 32, QColor(255, 0, 0)).toImage();
        bool red = false;
        for (int y = 0; y < img.height() && !red; ++y)
            for (int x = 0; x < img.width() && !red; ++x)
                red = qAlpha(img.pixel(x, y)) == 255 && QColor(img.pixel(x, y)) == QColor(255, 0, 0);
        QVERIFY(red);
        QVERIFY(Symbols::pixmap("no-such-symbol", 16, Qt::black).isNull());
    }
};

TESSRO_TEST_MAIN(TestMarks)
} // namespace tst_marks
#include "tst_marks.moc"
