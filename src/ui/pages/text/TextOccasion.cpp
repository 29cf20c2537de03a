/*
 * Chooses which view the Text page's detail shows and swaps it whenever the tester or the
 * workspace changes. refresh asks the tester for the selected order, given compose mode and the
 * workspace's recorded selection. With no order it shows a NewTextView; otherwise it shows a
 * TextOrderView, made anew only when the order id differs from the one shown. showView removes and
 * deletes whichever view was there before and passes the occasionReady mark to the new one.
 * Dropped local files go to the tester's attachments and switch the page into compose mode.
 */
#include "ui/pages/text/TextOccasion.h"

#include "core/api/text/TextTester.h"
#include "core/service/JobActions.h"
#include "core/service/TextSlots.h"
#include "ui/widgets/Workspace.h"
#include "ui/pages/text/NewTextView.h"
#include "ui/pages/text/TextOrderView.h"
#include "ui/widgets/OncePerTurn.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/InputBlock.h"
#include "ui/widgets/StageBar.h"
#include "ui/widgets/OccasionReady.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDynamicPropertyChangeEvent>
#include <QMimeData>
#include <QVBoxLayout>

TextOccasion::TextOccasion(const WindowPieces &pieces, QWidget *parent)
    : QWidget(parent), m_pieces(pieces), m_store(pieces.store), m_textSlots(pieces.textSlots), m_tester(pieces.tester),
      m_workspace(*pieces.workspace)
{
    setObjectName(QStringLiteral("textOccasion"));
    OccasionReady::mark(this, Occasion::text);
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // A send changes the history, the selection and compose mode at once: one refresh per turn.
    const auto later = oncePerTurn(this, [this] { refresh(); });
    connect(m_tester, &TextTester::changed, this, later);
    connect(&m_workspace, &Workspace::changed, this, later);
    // Runs once directly, so the page has a view before any signal arrives.
    refresh();
}

TextOccasion::~TextOccasion() = default;

NewTextView *TextOccasion::composer() const { return m_composer; }

TextOrderView *TextOccasion::orderView() const { return m_orderView; }

void TextOccasion::refresh()
{
    const Workspace &workspace = m_workspace;
    const auto selected = workspace.order().constFind(Page::text);
    const std::optional<TextOrder> order = m_tester->selectedOrder(
        workspace.composing().contains(Page::text),
        selected == workspace.order().constEnd() ? std::nullopt : std::optional<QUuid>(*selected));
    // Forgetting the shown id means a later order always gets a fresh view. A composer that
    // already exists is kept as it is, with its state.
    if (!order) {
        m_shownOrder.reset();
        if (!m_composer) {
            auto *composer = new NewTextView(pieces());
            showView(composer);
            m_composer = composer;
        }
        return;
    }
    // The same order is still selected: its view stays, since it refreshes itself from the
    // tester's signals, and its form and edits survive.
    if (m_orderView && m_shownOrder == order->id)
        return;
    m_shownOrder = order->id;
    auto *view = new TextOrderView(order->id, pieces());
    showView(view);
    m_orderView = view;
}

// The store and slots are held as QPointers, so once either object is deleted the views are handed
// null rather than a dangling pointer.
WindowPieces TextOccasion::pieces() const
{
    WindowPieces handed = m_pieces;
    handed.store = m_store;
    handed.textSlots = m_textSlots;
    return handed;
}

void TextOccasion::showView(QWidget *view)
{
    // The view shown so far goes, whichever it was: another order's view too.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    for (QWidget *old : {static_cast<QWidget *>(m_composer), static_cast<QWidget *>(m_orderView)})
        if (old && old != view) {
            layout->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
    // Both pointers are cleared here; the caller sets the one it just made after showView returns.
    m_composer = nullptr;
    m_orderView = nullptr;
    layout->addWidget(view);
    OccasionReady::propagate(view, OccasionReady::of(this));
}

void TextOccasion::dropFiles(const QStringList &paths)
{
    m_tester->addAttachments(paths);
    if (!m_workspace.composing().contains(Page::text))
        m_workspace.compose(Page::text);
}

bool TextOccasion::event(QEvent *event)
{
    // When the occasionReady property changes on this widget, its new value is propagated again,
    // so the view now shown receives it.
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == "occasionReady")
        OccasionReady::propagate(this, OccasionReady::of(this));
    return QWidget::event(event);
}

void TextOccasion::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TextOccasion::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    // Non-local URLs are skipped. A drop with no local files still reaches dropFiles with an empty
    // list, and that call still switches the page into compose mode.
    dropFiles(paths);
    event->acceptProposedAction();
}
