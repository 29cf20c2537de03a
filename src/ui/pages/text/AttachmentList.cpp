/*
 * Shows a list of attachments as a wrapping row of chips, one per attachment, each with a symbol,
 * the name and a remove button. The widget keeps its own copy of the list. setAttachments replaces
 * that copy only when it differs. removeAttachment drops the matching entries, queues a rebuild
 * and reports the shortened list through the change callback. rebuild empties the flow layout and
 * makes every chip anew, marking the old chips "gone" so that chip() skips them until they are
 * deleted.
 */
#include "ui/pages/text/AttachmentList.h"

#include "ui/widgets/FlowLayout.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/SymbolView.h"
#include "ui/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

using ViewStyle::Tint;

// One attached file on a faint capsule.
class Chip : public QWidget {
public:
    Chip(const Attachment &attachment, std::function<void()> remove, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("attachmentChip"));
        // chip() finds a chip by comparing this property with the text form of an attachment's id.
        setProperty("attachmentID", attachment.id.toString());
        setAccessibleName(attachment.name);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(6, 2, 6, 2);
        row->setSpacing(3);
        // PDFs get a document symbol; any other attachment gets the image symbol.
        row->addWidget(new SymbolView(attachment.isPDF ? QStringLiteral("file-earmark-richtext") : QStringLiteral("image"),
                                      11, Tint::secondary, this));
        auto *name = ViewStyle::label(attachment.name, ViewStyle::caption(), Tint::primary, this);
        name->setObjectName(QStringLiteral("attachmentName"));
        row->addWidget(name);
        auto *close = new SymbolButton(QStringLiteral("x-circle-fill"),
                                       QStringLiteral("„") + attachment.name + QStringLiteral("“ entfernen"), 11,
                                       Tint::secondary, this);
        close->setObjectName(QStringLiteral("removeAttachment"));
        // The callback is copied into the lambda; the list binds it to this chip's attachment id.
        connect(close, &QToolButton::clicked, this, [remove] { remove(); });
        row->addWidget(close);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Moving half a pixel in on each side keeps the antialiased edge inside the widget. A
        // radius of half the height gives round ends: a 20 px high chip has a 19 px box and a
        // radius of 9.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        path.addRoundedRect(box, box.height() / 2, box.height() / 2);
        // The capsule is the primary tint at 8 % opacity, so it stays faint in light and dark
        // palettes.
        p.fillPath(path, ViewStyle::withAlpha(ViewStyle::color(this, Tint::primary), 0.08));
    }
};

} // namespace

AttachmentList::AttachmentList(const QList<Attachment> &attachments, std::function<void(QList<Attachment>)> onChange,
                               QWidget *parent)
    : QWidget(parent), m_attachments(attachments), m_onChange(std::move(onChange)), m_flow(new FlowLayout(this, 6))
{
    setObjectName(QStringLiteral("attachmentList"));
    rebuild();
}

void AttachmentList::setAttachments(const QList<Attachment> &attachments)
{
    // An equal list leaves the chips as they are, so a refresh that passes the same list builds
    // nothing.
    if (attachments == m_attachments)
        return;
    m_attachments = attachments;
    rebuild();
}

void AttachmentList::removeAttachment(const QUuid &id)
{
    QList<Attachment> kept = m_attachments;
    // removeIf drops every entry with this id. If the size is unchanged, the id was not in the
    // list, and nothing is rebuilt or reported.
    kept.removeIf([&id](const Attachment &attachment) { return attachment.id == id; });
    if (kept.size() == m_attachments.size())
        return;
    m_attachments = kept;
    // The chip whose button was pressed goes from the event loop.
    QMetaObject::invokeMethod(this, &AttachmentList::rebuild, Qt::QueuedConnection);
    // The callback gets the new list at once, before the queued rebuild has replaced the chips.
    if (m_onChange)
        m_onChange(kept);
}

QWidget *AttachmentList::chip(const QUuid &id) const
{
    // Only direct children are searched, and chips marked "gone" are skipped while they wait for
    // deletion.
    for (QWidget *each : findChildren<QWidget *>(QStringLiteral("attachmentChip"), Qt::FindDirectChildrenOnly))
        if (each->property("attachmentID").toString() == id.toString() && !each->property("gone").toBool())
            return each;
    return nullptr;
}

void AttachmentList::rebuild()
{
    // takeAt(0) returns null once the layout is empty. Old chips are hidden and deleted through
    // the event loop rather than at once. Until then, the "gone" mark keeps chip() from returning
    // them.
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->setProperty("gone", true);
            old->hide();
            old->deleteLater();
        }
        // This frees only the layout item; the chip itself goes through deleteLater above.
        delete item;
    }
    for (const Attachment &attachment : std::as_const(m_attachments)) {
        const QUuid id = attachment.id;
        // Each chip captures its id by value, so its button removes that attachment even after the
        // list has changed.
        m_flow->addWidget(new Chip(attachment, [this, id] { removeAttachment(id); }, this));
    }
    // The number of chips, and with it the wrapped height, may have changed, so the parent layout
    // is told to ask again.
    updateGeometry();
}
