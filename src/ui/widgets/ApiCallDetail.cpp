/*
 * Shows one logged call in a fixed-size dialog. A holder layout sits above a close footer, and
 * every `redraw` rebuilds what goes into the holder. `redraw` reads the log through the reader,
 * builds an `ApiCallDetailText` for the id, clock time and locale, and puts either a "gone" label
 * or a scroll area in the holder. That scroll area holds the head, the optional error box and
 * hint, and one block per section. `m_errorWhole` outlives the rebuilt widgets, so a redraw keeps
 * the error expanded or collapsed. The `RequestLog` constructor ties redraws to `logChanged`, and
 * `openSheet` makes the dialog delete itself and report its closing.
 */
#include "ui/widgets/ApiCallDetail.h"

#include "ui/widgets/DialogFit.h"
#include "ui/widgets/OncePerTurn.h"
#include "ui/widgets/PlainCopy.h"
#include "ui/widgets/Quote.h"
#include "ui/widgets/WindowFormat.h"

#include "core/service/RequestLog.h"
#include "ui/widgets/TextClipboard.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A kept text of a call (at most the log's 4000 characters and " …") shows
// within these lines, with places to wrap in a line without blanks.
constexpr int keptLines = 60;
// The log's 4000 characters plus the two characters of " …" gives 4002, so a cut text still fits
// whole.
constexpr int keptCharacters = 4002;
// The error shows its first lines at first, so the explanation stays in view;
// "Ganz anzeigen" shows what the log kept of it.
constexpr int errorLines = 6;
// The error's short form is used when the full form from `keptLines` and `keptCharacters` is
// longer than 6 lines or 480 characters.
constexpr int errorCharacters = 480;
// A field's value (a client's name, its program) within a few lines.
constexpr int fieldLines = 3;
constexpr int fieldCharacters = 300;

// Every text label is plain text, wrapped and selectable with the mouse, with `PlainCopy`
// attached, so markup in logged data is never rendered.
QLabel *selectable(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    PlainCopy::attach(label);
    return label;
}

QColor secondaryColor(const QWidget *widget)
{
    // The placeholder text colour of the palette serves as the muted tint for field names, hints
    // and notes.
    return widget->palette().color(QPalette::PlaceholderText);
}

void tint(QLabel *label, const QColor &color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

QFont monospaced(double points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    return font;
}

ApiCallDetail::LogReader logReader(RequestLog *log)
{
    // The guard turns into null when the log is destroyed, and the reader then returns an empty
    // list instead of reading a deleted object.
    QPointer<RequestLog> guard(log);
    return [guard] { return guard ? guard->log() : QList<LogEntry>{}; };
}

} // namespace

ApiCallDetail::ApiCallDetail(LogReader log, QUuid id, TextClipboard *clipboard, Clock clock, QWidget *parent)
    : QDialog(parent), m_log(std::move(log)), m_id(id), m_clipboard(clipboard), m_clock(std::move(clock))
{
    // Without a clock the current UTC time is used; the time is read anew at each redraw.
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    setWindowTitle(QStringLiteral("Anfrage"));
    setFixedSize(600, 640);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_holder = new QVBoxLayout;
    m_holder->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_holder, 1);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    outer->addWidget(line);
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Schließen"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setAccessibleName(QStringLiteral("Schließen"));
    // Default and auto-default, so Return in the dialog accepts and closes it.
    close->setDefault(true);
    close->setAutoDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    outer->addLayout(footer);
    DialogFit::keep(this);
    // Filled once here, so the content exists before the dialog is first shown.
    redraw();
}

ApiCallDetail::ApiCallDetail(RequestLog *log, QUuid id, TextClipboard *clipboard, QWidget *parent)
    : ApiCallDetail(logReader(log), id, clipboard, {}, parent)
{
    // With a null log the reader yields an empty list and no redraws are wired. Otherwise each
    // change of the log reaches `redraw` through `atMostEvery` with `liveRefreshMs`.
    if (log)
        connect(log, &RequestLog::logChanged, this, atMostEvery(this, liveRefreshMs, [this] { redraw(); }));
}

void ApiCallDetail::redraw()
{
    // An empty reader counts as an empty log.
    m_view = ApiCallDetailText::of(m_log ? m_log() : QList<LogEntry>{}, m_id, m_clock(), WindowFormat::locale());
    if (m_content) {
        // The old content leaves the layout at once but is deleted only when control returns to
        // the event loop, so it does not vanish while one of its own handlers may still be
        // running.
        m_holder->removeWidget(m_content);
        m_content->deleteLater();
    }
    // An id not found in the log gives a single centred label, and nothing else is built.
    if (!m_view.found) {
        auto *gone = new QLabel(ApiCallDetailText::goneText, this);
        gone->setObjectName(QStringLiteral("gone"));
        gone->setContentsMargins(40, 40, 40, 40);
        gone->setAlignment(Qt::AlignCenter);
        tint(gone, secondaryColor(this));
        m_content = gone;
        m_holder->addWidget(m_content);
        return;
    }

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);  // no bar while everything shows
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    addHead(column, body);
    if (m_view.errorBox)
        column->addWidget(errorBox(body));
    if (m_view.hint) {
        QLabel *hint = selectable(*m_view.hint, body);
        hint->setObjectName(QStringLiteral("hint"));
        tint(hint, secondaryColor(this));
        column->addWidget(hint);
    }
    // Sections come in the order the view lists them, each with its own copy button and cut note.
    for (const auto &[title, text] : m_view.sections)
        addSection(column, body, title, text);
    // The trailing stretch keeps short content at the top of the scroll area.
    column->addStretch(1);
    scroll->setWidget(body);
    m_content = scroll;
    m_holder->addWidget(m_content);
}

void ApiCallDetail::addHead(QVBoxLayout *column, QWidget *body)
{
    QLabel *title = selectable(m_view.title, body);
    title->setObjectName(QStringLiteral("title"));
    QFont big = font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setWeight(QFont::DemiBold);
    title->setFont(big);
    column->addWidget(title);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(5);
    // Row i holds the field's name in column 0, unwrapped and aligned to the top, and its value in
    // column 1. Column 1 takes the remaining width through its stretch.
    for (int i = 0; i < m_view.fields.size(); ++i) {
        QLabel *label = selectable(m_view.fields[i].first, body);
        label->setWordWrap(false);
        tint(label, secondaryColor(this));
        // Values are cut to 3 lines and 300 characters, and the object name carries the field's
        // name.
        QLabel *value = selectable(Quote::block(m_view.fields[i].second, fieldLines, fieldCharacters), body);
        value->setObjectName(QStringLiteral("field:") + m_view.fields[i].first);
        grid->addWidget(label, i, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(value, i, 1);
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
}

QWidget *ApiCallDetail::errorBox(QWidget *body)
{
    auto *box = new QFrame(body);
    box->setObjectName(QStringLiteral("errorBox"));
    // The id selector limits the tinted background and the rounded corners to the frame, so its
    // child labels do not inherit them.
    box->setStyleSheet(QStringLiteral("#errorBox { background: rgba(255,59,48,0.08); border-radius: 8px; }"));
    auto *inner = new QVBoxLayout(box);
    inner->setContentsMargins(12, 12, 12, 12);
    inner->setSpacing(8);
    auto *headRow = new QHBoxLayout;
    auto *head = new QLabel(QStringLiteral("⚠ ") + m_view.errorBox->title, box);
    head->setObjectName(QStringLiteral("errorTitle"));
    head->setWordWrap(true);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    head->setFont(bold);
    tint(head, QColor(0xff, 0x3b, 0x30));
    headRow->addWidget(head, 1);
    inner->addLayout(headRow);
    // With an error text the box shows that text and a copy button; without one it shows the
    // view's missing note.
    if (m_view.errorBox->error) {
        const QString &text = *m_view.errorBox->error;
        // The copy button receives the error text as logged, not the shortened form on screen.
        headRow->addWidget(copyButton(box, QStringLiteral("copy:error"), text), 0, Qt::AlignTop);
        // A few lines, cut with "…"; the whole kept text behind "Ganz anzeigen".
        const QString whole = Quote::block(text, keptLines, keptCharacters);
        const QString few = Quote::block(text, errorLines, errorCharacters);
        // Which form shows depends on `m_errorWhole`, so a rebuild after a log change keeps the
        // user's choice.
        QLabel *error = selectable(m_errorWhole ? whole : few, box);
        error->setObjectName(QStringLiteral("errorText"));
        error->setFont(monospaced(9));
        inner->addWidget(error);
        // When both limits give the same string, the whole kept text already shows and no toggle
        // is added.
        if (few != whole) {
            auto *more = new QPushButton(box);
            more->setObjectName(QStringLiteral("errorMore"));
            more->setFlat(true);
            more->setAutoDefault(false);
            more->setCursor(Qt::PointingHandCursor);
            QPalette linkColors = more->palette();
            linkColors.setColor(QPalette::ButtonText, linkColors.color(QPalette::Link));
            more->setPalette(linkColors);
            // Reads `m_errorWhole` at call time, so the same lambda gives the label before and
            // after each toggle.
            const auto label = [this] { return m_errorWhole ? QStringLiteral("Weniger anzeigen") : QStringLiteral("Ganz anzeigen"); };
            more->setText(label());
            // Flips the shared flag and updates only this label and button, without a full redraw.
            connect(more, &QPushButton::clicked, this, [this, error, more, whole, few, label] {
                m_errorWhole = !m_errorWhole;
                error->setText(m_errorWhole ? whole : few);
                more->setText(label());
            });
            inner->addWidget(more, 0, Qt::AlignLeft);
        }
        // The cut note depends on the raw text, so it shows whichever form of the error is
        // displayed.
        if (ApiCallDetailText::wasCut(text))
            inner->addWidget(cutNote(box, QStringLiteral("errorCut")));
    } else {
        QLabel *missing = selectable(m_view.errorBox->missingNote, box);
        missing->setObjectName(QStringLiteral("errorMissing"));
        tint(missing, secondaryColor(this));
        inner->addWidget(missing);
    }
    if (m_view.errorBox->explanation) {
        QLabel *explanation = selectable(*m_view.errorBox->explanation, box);
        explanation->setObjectName(QStringLiteral("errorExplanation"));
        inner->addWidget(explanation);
    }
    return box;
}

void ApiCallDetail::addSection(QVBoxLayout *column, QWidget *body, const QString &title, const QString &text)
{
    auto *part = new QVBoxLayout;
    part->setSpacing(6);
    auto *head = new QHBoxLayout;
    auto *name = new QLabel(title, body);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    head->addWidget(name);
    head->addStretch(1);
    head->addWidget(copyButton(body, QStringLiteral("copy:") + title, text));
    part->addLayout(head);
    // The kept text is limited to 60 lines and 4002 characters, while the copy button above
    // carries the text unshortened.
    QLabel *content = selectable(Quote::block(text, keptLines, keptCharacters), body);
    content->setObjectName(QStringLiteral("section:") + title);
    content->setFont(monospaced(9));
    content->setMargin(10);
    // A style sheet with no selector applies to this label alone, which gives it the grey rounded
    // background.
    content->setStyleSheet(QStringLiteral("background: rgba(127,127,127,0.10); border-radius: 8px;"));
    part->addWidget(content);
    // A text the log kept only in part says so under its box.
    if (ApiCallDetailText::wasCut(text))
        part->addWidget(cutNote(body, QStringLiteral("cut:") + title));
    column->addLayout(part);
}

QToolButton *ApiCallDetail::copyButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *copy = new QToolButton(parent);
    copy->setObjectName(name);
    copy->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    copy->setAutoRaise(true);
    copy->setToolTip(QStringLiteral("Kopieren"));
    copy->setAccessibleName(QStringLiteral("Kopieren"));
    connect(copy, &QToolButton::clicked, this, [this, text] {
        // Without a clipboard the button stays but copies nothing.
        if (m_clipboard)
            m_clipboard->setText(text);
    });
    return copy;
}

QLabel *ApiCallDetail::cutNote(QWidget *parent, const QString &name)
{
    QLabel *note = selectable(ApiCallDetailText::cutNote, parent);
    note->setObjectName(name);
    note->setAccessibleName(ApiCallDetailText::cutNote);
    tint(note, secondaryColor(this));
    return note;
}

void ApiCallDetail::openSheet(QObject *context, std::function<void()> closed)
{
    // The dialog deletes itself once closed; `finished` runs before that. The connection's context
    // ends the callback if `context` is destroyed first.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QDialog::finished, context, [closed = std::move(closed)] { closed(); });
    // `open` shows the dialog window-modal and returns at once, so the result arrives only through
    // `finished`.
    open();
}
