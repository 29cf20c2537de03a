/*
 * Holds the order's list of reference image URLs and shows it as a button row (file dialog and
 * paste), a flow strip of thumbnails with remove buttons, and a note. Each user action builds a
 * new list and passes it to change. change applies the list through setReferences and then emits
 * referencesChanged. setReferences and setModel update the view without emitting. refresh derives
 * button states, tooltips, note text and tint from acceptance, whether the model is known, the
 * limit and the count. rebuildThumbnails recreates the strip's widgets from the list.
 */
#include "ui/widgets/ReferencesRow.h"

#include "ui/widgets/Symbols.h"
#include "ui/widgets/ClipboardPasteButton.h"
#include "ui/widgets/FlowLayout.h"
#include "ui/widgets/Layouts.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/ThumbnailCache.h"
#include "ui/widgets/ViewStyle.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QList<QUrl> systemPanel(QWidget *parent)
{
    QStringList patterns;
    // The dialog filter lists each format QImageReader supports as a lower-cased wildcard, joined
    // by spaces inside "Bilder (…)".
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format).toLower());
    return QFileDialog::getOpenFileUrls(parent, QStringLiteral("Vorlagen wählen"), QUrl(),
                                        QStringLiteral("Bilder (") + patterns.join(u' ') + u')');
}

// One reference: the picture filling 40 × 40 with rounded corners (empty
// when the file cannot be read); its file name as help.
class Thumbnail : public QWidget {
public:
    // The image is read once at construction; a non-local URL gives an empty local path, so the
    // picture stays empty.
    Thumbnail(const QUrl &file, QWidget *parent) : QWidget(parent), m_image(ThumbnailCache::image(file.toLocalFile()))
    {
        setFixedSize(45, 45);  // 40 and the remove button's overhang
        setToolTip(QFileInfo(file.toLocalFile()).fileName());
        setAccessibleName(toolTip());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture box starts 5 px down and is 40 wide, leaving the top and right 5 px for the
        // remove button's overhang.
        const QRectF box(0, 5, 40, 40);
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        p.setClipPath(path);
        p.fillPath(path, ViewStyle::withAlpha(ViewStyle::color(this, ViewStyle::Tint::primary), 0.06));
        if (!m_image.isNull()) {
            // The image is scaled to cover the box, centred, and the clip path crops the overflow.
            // Example: a 200 × 100 image becomes 80 × 40 and is drawn from x = -20 to 60.
            const QSizeF filled = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(box.center().x() - filled.width() / 2, box.center().y() - filled.height() / 2,
                               filled.width(), filled.height()),
                        m_image);
        }
    }

private:
    QImage m_image;
};

} // namespace

ReferencesRow::ReferencesRow(const QList<QUrl> &references, bool accepts, std::optional<qint64> maxImages, QWidget *parent)
    : QWidget(parent), m_references(references), m_accepts(accepts), m_maxImages(maxImages)
{
    setObjectName(QStringLiteral("referencesRow"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("addReference"));
    m_add->setText(QStringLiteral("Vorlage …"));
    m_add->setAccessibleName(QStringLiteral("Vorlage …"));
    m_add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_add->setIcon(Symbols::icon(QStringLiteral("file-earmark-plus"), ViewStyle::color(this, ViewStyle::Tint::primary)));
    m_add->setIconSize(QSize(12, 12));
    m_add->setFont(ViewStyle::system(11));
    connect(m_add, &QToolButton::clicked, this, &ReferencesRow::addFromPanel);
    buttons->addWidget(m_add);
    m_paste = new ClipboardPasteButton(false, this);
    connect(m_paste, &ClipboardPasteButton::pasted, this, &ReferencesRow::addImages);
    buttons->addWidget(m_paste);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    m_strip = new QWidget(this);
    m_flow = new FlowLayout(m_strip, 8);
    layout->addWidget(m_strip);
    m_note = ViewStyle::label(QString(), ViewStyle::caption(), ViewStyle::Tint::secondary, this);
    m_note->setObjectName(QStringLiteral("referencesNote"));
    m_note->setWordWrap(true);
    layout->addWidget(m_note);
    rebuildThumbnails();
    refresh();
}


void ReferencesRow::setReferences(const QList<QUrl> &references)
{
    // An equal list returns early, so the thumbnails are not rebuilt.
    if (references == m_references)
        return;
    m_references = references;
    rebuildThumbnails();
    refresh();
}

void ReferencesRow::setModel(bool accepts, std::optional<qint64> maxImages, bool known)
{
    // An unknown model forces m_accepts false, which disables both buttons in refresh.
    m_accepts = accepts && known;
    m_known = known;
    m_maxImages = maxImages;
    refresh();
}

void ReferencesRow::change(const QList<QUrl> &references)
{
    setReferences(references);
    emit referencesChanged(m_references);
}

void ReferencesRow::addFromPanel()
{
    // A cancelled dialog returns no URLs and changes nothing. Chosen files are appended after the
    // existing ones without the image check that addImages applies.
    const QList<QUrl> chosen = systemPanel(this);
    if (!chosen.isEmpty())
        change(m_references + chosen);
}

void ReferencesRow::addImages(const QList<QUrl> &files)
{
    const QList<QUrl> images = imagesOnly(files);
    if (!images.isEmpty())
        change(m_references + images);
}

void ReferencesRow::remove(int index)
{
    // Out-of-range indexes are ignored.
    if (index < 0 || index >= m_references.size())
        return;
    QList<QUrl> rest = m_references;
    rest.removeAt(index);
    change(rest);
}

QList<QUrl> ReferencesRow::imagesOnly(const QList<QUrl> &files)
{
    QList<QUrl> images;
    for (const QUrl &file : files) {
        // Non-local URLs are dropped, and a local file is kept only when QImageReader reports it
        // can read it.
        if (!file.isLocalFile())
            continue;
        QImageReader reader(file.toLocalFile());
        if (reader.canRead())
            images.append(file);
    }
    return images;
}

// With no limit the row is never over it. Example: a limit of 3 is exceeded by 4 images but not by
// 3.
bool ReferencesRow::isOverLimit(std::optional<qint64> maxImages, int count) { return maxImages && count > *maxImages; }

QString ReferencesRow::note(bool accepts, std::optional<qint64> maxImages, int count)
{
    // Refusal is checked first, then the limit, then the unknown limit. Example: accepting with a
    // limit of 3 gives "Höchstens 3 Vorlagen." for 4 images and "bis zu 3 Vorlagen" for 2. With no
    // limit and 1 image the note is empty and refresh hides it.
    if (!accepts)
        return count == 0 ? QStringLiteral("Dieses Modell nimmt keine Vorlagen.")
                          : QStringLiteral("Dieses Modell nimmt keine Vorlagen – sie würden abgelehnt.");
    if (maxImages)
        return isOverLimit(maxImages, count) ? QStringLiteral("Höchstens %1 Vorlagen.").arg(*maxImages)
                                             : QStringLiteral("bis zu %1 Vorlagen").arg(*maxImages);
    return count == 0 ? QStringLiteral("Wie viele, sagt der Dienst nicht.") : QString();
}

void ReferencesRow::refresh()
{
    m_add->setEnabled(m_accepts);
    // An unknown model gets no tooltip at all.
    m_add->setToolTip(!m_known    ? QString()
                      : m_accepts ? QStringLiteral("Bilder mitschicken, an denen sich das Modell orientiert – auch durch "
                                                   "Hineinziehen auf die Bühne")
                                  : QStringLiteral("Dieses Modell nimmt keine Bilder an. Unter „Engine · Modell“ eines mit "
                                                   "„nimmt Vorlagen“ wählen."));
    m_paste->setEnabled(m_accepts);
    const QString text = note();
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
    // The note turns orange when the model refuses references or the count exceeds the limit.
    ViewStyle::setTint(m_note, !m_accepts || isOverLimit() ? ViewStyle::Tint::orange : ViewStyle::Tint::secondary);
    // The strip is hidden while the list is empty.
    m_strip->setVisible(!m_references.isEmpty());
}

void ReferencesRow::rebuildThumbnails()
{
    Layouts::disposeLater(m_flow);
    // The widget lists are rebuilt from scratch, in the same order as m_references.
    m_thumbnails.clear();
    m_removeButtons.clear();
    for (int i = 0; i < m_references.size(); ++i) {
        auto *thumbnail = new Thumbnail(m_references.at(i), m_strip);
        auto *removeButton = new SymbolButton(QStringLiteral("x-circle-fill"), QStringLiteral("Entfernen"), 12,
                                        ViewStyle::Tint::secondary, thumbnail);
        removeButton->setObjectName(QStringLiteral("removeReference"));
        removeButton->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,0.6); border-radius: 7px; }"));
        removeButton->setFixedSize(14, 14);
        // x = 40 + 5 - 14 = 31, so the 14 px button ends at the thumbnail's right edge and sits in
        // the 5 px band above the picture.
        removeButton->move(40 + 5 - 14, 0);
        // The captured index stays valid because every change to the list rebuilds all thumbnails.
        connect(removeButton, &QToolButton::clicked, this, [this, i] { remove(i); });
        m_flow->addWidget(thumbnail);
        m_thumbnails.append(thumbnail);
        m_removeButtons.append(removeButton);
    }
    m_strip->updateGeometry();
}
