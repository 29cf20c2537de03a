#include "ui/widgets/PromptBlock.h"

#include "ui/widgets/CopyButton.h"
#include "ui/widgets/PlainCopy.h"
#include "ui/widgets/Quote.h"
#include "ui/widgets/TextPreview.h"
#include "ui/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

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
        PlainCopy::attach(m_text);
    layout->addWidget(m_text);
    if (shown != text) {
        const QString note = TextPreview::cutLength(text.size()) + QStringLiteral(", „Kopieren“ nimmt den ganzen Text.");
        m_cutNote = ViewStyle::label(note, ViewStyle::caption(), ViewStyle::Tint::secondary, this);
        layout->addWidget(m_cutNote);
    }
}
