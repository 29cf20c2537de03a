#include "ui/widgets/PromptBlock.h"

#include "ui/widgets/CopyButton.h"
#include "ui/widgets/Quote.h"
#include "ui/widgets/TextPreview.h"
#include "ui/widgets/ViewStyle.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// What a person copies from the text is what was written: the places to wrap
// an endless word (zero-width spaces) stay on screen, out of the clipboard,
// whether by the copy keys, the context menu or a selection (X11's primary).
class PlainCopy : public QObject {
public:
    explicit PlainCopy(QLabel *label) : QObject(label), m_label(label) { label->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_label)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
                copy(QClipboard::Clipboard);
                return true;
            }
            return false;
        case QEvent::ContextMenu: {
            QMenu menu(m_label);
            QAction *copyAction = menu.addAction(QStringLiteral("Kopieren"), [this] { copy(QClipboard::Clipboard); });
            copyAction->setShortcut(QKeySequence::Copy);
            copyAction->setEnabled(m_label->hasSelectedText());
            menu.addAction(QStringLiteral("Alles auswählen"),
                           [this] { m_label->setSelection(0, int(m_label->text().size())); });
            menu.exec(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // The label sets the selection clipboard itself once it has the event.
            if (QGuiApplication::clipboard()->supportsSelection())
                QTimer::singleShot(0, this, [this] {
                    if (m_label->hasSelectedText())
                        copy(QClipboard::Selection);
                });
            return false;
        default:
            return false;
        }
    }

private:
    void copy(QClipboard::Mode mode) const
    {
        if (m_label->hasSelectedText())
            QGuiApplication::clipboard()->setText(m_label->selectedText().remove(QChar(0x200B)), mode);
    }

    QLabel *m_label;
};

} // namespace

PromptBlock::PromptBlock(const QString &title, const QString &text, double textPoints, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    auto *head = new QHBoxLayout;
    m_title = ViewStyle::label(title, ViewStyle::caption(true), ViewStyle::Tint::secondary, this);
    head->addWidget(m_title);
    head->addStretch(1);
    m_copy = new CopyButton(text, QStringLiteral("Kopieren"), this);
    head->addWidget(m_copy);
    layout->addLayout(head);
    // A very long text shows its start: the label lays out all it holds on
    // every size question. The copy button still takes the whole text.
    const QString shown = TextPreview::opening(text, TextPreview::blockLimit, TextPreview::blockLines);
    // An endless word wraps rather than running past the label's edge.
    m_text = ViewStyle::label(Quote::wrappable(shown), ViewStyle::system(textPoints), ViewStyle::Tint::primary, this);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (m_text->text() != shown)
        new PlainCopy(m_text);
    layout->addWidget(m_text);
    if (shown != text) {
        const QString note = TextPreview::cutLength(text.size()) + QStringLiteral(", „Kopieren“ nimmt den ganzen Text.");
        m_cutNote = ViewStyle::label(note, ViewStyle::caption(), ViewStyle::Tint::secondary, this);
        layout->addWidget(m_cutNote);
    }
}
