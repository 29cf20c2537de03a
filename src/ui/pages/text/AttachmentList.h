#pragma once

#include "core/api/text/Attachment.h"

#include <QList>
#include <QWidget>
#include <functional>

class FlowLayout;

// The attached files as a wrapping row of chips (symbol, name, remove
// button). It shows the list it is given and reports every change through
// `onChange`; it owns nothing.
class AttachmentList : public QWidget {
    Q_OBJECT
public:
    explicit AttachmentList(const QList<Attachment> &attachments, std::function<void(QList<Attachment>)> onChange,
                            QWidget *parent = nullptr);

    const QList<Attachment> &attachments() const { return m_attachments; }
    void setAttachments(const QList<Attachment> &attachments);
    // Removes every attachment with that id from the list and reports it.
    void removeAttachment(const QUuid &id);
    // The chip of an attachment (null when not shown).
    QWidget *chip(const QUuid &id) const;

private:
    void rebuild();

    QList<Attachment> m_attachments;
    std::function<void(QList<Attachment>)> m_onChange;
    FlowLayout *m_flow;
};
