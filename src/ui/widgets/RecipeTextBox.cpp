/*
 * Wraps a QPlainTextEdit with a heading row (label, changed dot, copy button) and a note for cut
 * text. The whole text lives in the editor, or in m_cut when any line exceeds editableLine; in
 * that case the editor holds only a clipped preview, and text() reads whichever applies. Readiness
 * and the cut state together decide whether the field is read-only. grow resizes the field to its
 * laid-out line count, within the line bounds, after every text change. takeFocusOnCompose ties
 * the field to a Workspace so it takes focus when a new order is asked for on its page.
 */
#include "ui/widgets/RecipeTextBox.h"

#include "ui/widgets/OccasionReady.h"
#include "ui/widgets/ChangedDot.h"
#include "ui/widgets/CopyButton.h"
#include "ui/widgets/TextPreview.h"
#include "ui/widgets/ViewStyle.h"
#include "ui/widgets/Workspace.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

RecipeTextBox::RecipeTextBox(const QString &label, const QString &placeholder, int minLines, int maxLines, bool changed,
                             bool copyable, bool monospaced, QWidget *parent)
    : QWidget(parent), m_minLines(std::max(1, minLines)), m_maxLines(std::max(minLines, maxLines)), m_changed(changed),
      m_copyable(copyable)
{
    setObjectName(QStringLiteral("recipeTextBox"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->setSpacing(5);
    m_label = ViewStyle::label(label, ViewStyle::system(12, QFont::DemiBold), ViewStyle::Tint::primary, this);
    m_label->setWordWrap(true);  // a long title takes a second line in a narrow column, not the column's width
    head->addWidget(m_label, 1);
    m_dot = new ChangedDot(this);
    head->addWidget(m_dot);
    m_copy = new CopyButton(QString(), QStringLiteral("Kopieren"), this);
    head->addWidget(m_copy);
    layout->addLayout(head);

    m_field = new QPlainTextEdit(this);
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setPlaceholderText(placeholder);
    m_placeholder = placeholder;
    m_field->setAccessibleName(label);
    m_label->setBuddy(m_field);
    m_field->setFont(monospaced ? QFont(QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), 12)
                                : ViewStyle::system(13));
    m_field->document()->setDocumentMargin(10);
    m_field->viewport()->setAutoFillBackground(false);
    // The placeholder is drawn to the view's right edge, without the document's
    // margin there: the view ends as far short of the border.
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; padding-right: 10px; }"));
    layout->addWidget(m_field);
    m_cutNote = ViewStyle::label(QString(), ViewStyle::caption(), ViewStyle::Tint::secondary, this);
    m_cutNote->setWordWrap(true);
    m_cutNote->hide();
    layout->addWidget(m_cutNote);
    // Every editor change regrows the field, gives the copy button the full text and its
    // visibility, then re-emits. While text is being cut, setText blocks these signals and does
    // the same steps itself.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        grow();
        m_copy->setText(text());
        m_copy->setVisible(m_copyable && !text().isEmpty());
        emit textChanged(text());
    });
    m_ready = OccasionReady::of(parent);
    setReady(m_ready);
    setChanged(changed);
    // The copy button starts hidden whatever copyable says, because the field is still empty here.
    m_copy->setVisible(false);
    grow();
}

QString RecipeTextBox::text() const { return m_cut ? *m_cut : m_field->toPlainText(); }

namespace {
bool hasLineLongerThan(const QString &text, qsizetype limit)
{
    // Walks the text by '\n' offsets without splitting it. A line of exactly limit characters does
    // not count, and empty text returns false.
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf(u'\n', from);
        if (end < 0)
            end = text.size();
        if (end - from > limit)
            return true;
        from = end + 1;
    }
    return false;
}
} // namespace

void RecipeTextBox::setText(const QString &text)
{
    // An unchanged text returns without any signal. In the uncut branch, setPlainText emits
    // textChanged through the editor's connection.
    if (text == this->text())
        return;
    const bool cut = hasLineLongerThan(text, editableLine);
    if (!cut) {
        // Leaving the cut state drops the stored text, hides the note and reapplies readiness, so
        // a ready field becomes editable again.
        if (m_cut) {
            m_cut.reset();
            m_cutNote->hide();
            setReady(m_ready);
        }
        m_field->setPlainText(text);
        return;
    }
    m_cut = text;
    {
        // Blocking stops the editor's handler from copying and emitting the clipped preview. The
        // lines after the block do that work with the whole text instead.
        const QSignalBlocker quiet(m_field);
        m_field->setPlainText(TextPreview::clipped(text, TextPreview::labelLimit));
    }
    m_cutNote->setText(TextPreview::cutLength(text.size())
                       + QStringLiteral(", zu lang zum Bearbeiten; „Kopieren“ nimmt den ganzen Text."));
    m_cutNote->show();
    setReady(m_ready);
    grow();
    m_copy->setText(text);
    // The copy button is shown whenever copyable, since a cut text is never empty.
    m_copy->setVisible(m_copyable);
    emit textChanged(text);
}

void RecipeTextBox::setReady(bool ready)
{
    m_ready = ready;
    // The text stays visible; only typing is refused, and the box says so
    // instead of looking open for typing.
    m_field->setReadOnly(!ready || m_cut);
    // The field stays enabled. Readiness acts through read-only, placeholder, tooltip, accessible
    // description and text colour instead.
    m_field->setEnabled(true);
    m_field->setPlaceholderText(ready ? m_placeholder : lockedText());
    m_field->setToolTip(ready ? QString() : lockedText());
    m_field->setAccessibleDescription(ready ? QString() : lockedText());
    QPalette palette = m_field->palette();
    // The colour comes from this widget's palette: Text when ready, PlaceholderText otherwise,
    // which dims the shown text.
    palette.setColor(QPalette::Text, this->palette().color(ready ? QPalette::Text : QPalette::PlaceholderText));
    m_field->setPalette(palette);
}

QString RecipeTextBox::lockedText() { return QStringLiteral("Gesperrt, bis die Engine bereit ist – warum, steht unten."); }

void RecipeTextBox::setChanged(bool changed)
{
    m_changed = changed;
    m_dot->setVisible(changed);
    update();
}

int RecipeTextBox::fieldHeightFor(int lines) const
{
    // Example: a line spacing of 16 gives 18 per line, so 3 lines give 3 * 18 + 20 + 2 = 76. The 2
    // * 10 matches the document margin of 10 set in the constructor.
    const int spacing = QFontMetrics(m_field->font()).lineSpacing() + 2;
    return lines * spacing + 2 * 10 + 2;
}

void RecipeTextBox::grow()
{
    int lines = 0;
    // Counts visual lines, so a wrapped block adds each of its lines; a block with no layout or
    // zero lines counts as one.
    for (QTextBlock block = m_field->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, m_minLines, m_maxLines);
    m_field->setFixedHeight(fieldHeightFor(lines));
}

void RecipeTextBox::takeFocusOnCompose(Page page, Workspace &workspace)
{
    // Each call adds another connection to the workspace's changed signal.
    m_composePage = page;
    m_workspace = &workspace;
    // The form may be shown in a later turn than the one that asked for it.
    connect(&workspace, &Workspace::changed, this, &RecipeTextBox::focusIfComposed, Qt::QueuedConnection);
    focusIfComposed();
}

void RecipeTextBox::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Deferred through a zero timer, so the focus check runs after the show has finished.
    if (m_composePage)
        QTimer::singleShot(0, this, &RecipeTextBox::focusIfComposed);
}

void RecipeTextBox::focusIfComposed()
{
    // Does nothing until takeFocusOnCompose has set a page, or once the workspace is destroyed
    // (the QPointer then reads null). It also does nothing while the box is hidden. Focus moves
    // only when the workspace grants it for the page.
    if (!m_composePage || !m_workspace || !isVisible() || !m_field->isEnabled())
        return;
    if (m_workspace->takeFieldFocus(*m_composePage))
        m_field->setFocus(Qt::ShortcutFocusReason);
}

void RecipeTextBox::paintEvent(QPaintEvent *)
{
    // Behind the field the text background, over it a border inside the same shape.
    const QRectF box = QRectF(m_field->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    p.fillPath(path, palette().color(QPalette::Base));
    // The border is brand-coloured at 70% opacity while changed, otherwise the palette's Mid.
    const QColor border = m_changed ? ViewStyle::withAlpha(ViewStyle::color(this, ViewStyle::Tint::brand), 0.7)
                                    : palette().color(QPalette::Mid);
    p.setPen(QPen(border, 1));
    p.drawPath(path);
}
