/*
 * Draws one logged API call as a clickable row. A colored dot leads, title and subtitle sit on the
 * left, and the state and time sit on the right. The texts come from ApiCallText, with the time
 * relative to the moment passed in at construction. The colors are fixed when the row is built.
 * The row paints its own rounded, faint background, whose strength follows press and hover, and a
 * click emits openCall with the entry's id.
 */
#include "ui/pages/apidocs/ApiCallRow.h"
#include "ui/widgets/WindowFormat.h"

#include "ui/widgets/ClampedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Child labels let the mouse through, so hover, press and click all reach the row button
// underneath.
QLabel *label(const QString &text, QWidget *parent, const char *name)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// A one-line text that ends in "…" where the panel is too narrow for it.
ClampedLabel *shortLine(const QString &text, QWidget *parent, const char *name, int lines = 1)
{
    auto *l = new ClampedLabel(text, lines, parent);
    l->setObjectName(QLatin1String(name));
    l->setToolTip(QString());  // the row's own help text shows
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// Takes the font by value and returns a copy with the new point size, and optionally medium
// weight.
QFont sized(QFont font, double points, bool medium = false)
{
    font.setPointSizeF(points);
    if (medium)
        font.setWeight(QFont::Medium);
    return font;
}

} // namespace

ApiCallRow::ApiCallRow(const LogEntry &entry, const QDateTime &now, QWidget *parent)
    : QAbstractButton(parent), m_entry(entry), m_now(now)
{
    setCursor(Qt::PointingHandCursor);
    // The row is as tall as its lines at the width it gets: the subtitle may
    // take a second line where the panel is narrow.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setToolTip(QStringLiteral("Anweisung, Eingabe und Antwort zeigen"));
    setAccessibleName(entry.title());
    setAccessibleDescription(stateText() + QStringLiteral(" · ") + subtitle());
    // The tone color is resolved once, from the palette at construction, for both the dot and the
    // state text.
    const QColor tone = toneColor(ApiCallText::stateTone(entry), palette());

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(8);

    m_dot = label(QString(), this, "dot");
    m_dot->setFixedSize(7, 7);
    // A 7 by 7 label with a 3 px radius, drawn as a near-circle by its stylesheet color.
    m_dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(tone.name(QColor::HexArgb)));  // grey keeps its alpha
    auto *dotColumn = new QVBoxLayout;
    // The 5 px top margin and the stretch below hold the dot level with the first line, instead of
    // centering it on the whole row.
    dotColumn->setContentsMargins(0, 5, 0, 0);
    dotColumn->addWidget(m_dot);
    dotColumn->addStretch();
    row->addLayout(dotColumn);

    auto *left = new QVBoxLayout;
    left->setSpacing(2);
    QLabel *title = shortLine(entry.title(), this, "title");
    // Example: 12.5 × 0.75 + 0.25 gives 9.625 points.
    title->setFont(sized(font(), 12.5 * 0.75 + 0.25));  // 12.5 px in points
    // The subtitle takes a second line, broken between its parts, before it
    // cuts one ("Notizen · text-generate · ≤ 60 %").
    ClampedLabel *sub = shortLine(subtitle(), this, "subtitle", 2);
    sub->setSeparator(QStringLiteral(" · "));
    // 0.85 of the row's font. For example, 13 pt becomes 11.05 pt. The time text and the state
    // text use the same scale.
    sub->setFont(sized(font(), font().pointSizeF() * 0.85));
    QPalette secondary = sub->palette();
    secondary.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    sub->setPalette(secondary);
    left->addWidget(title);
    left->addWidget(sub);
    // Stretch 1 gives the left column all spare width, so the right column keeps its natural
    // width.
    row->addLayout(left, 1);
    row->addSpacing(4);

    auto *right = new QVBoxLayout;
    right->setSpacing(2);
    QLabel *state = label(stateText(), this, "state");
    state->setFont(sized(font(), font().pointSizeF() * 0.85, true));
    QPalette tinted = state->palette();
    tinted.setColor(QPalette::WindowText, tone);
    state->setPalette(tinted);
    state->setAlignment(Qt::AlignRight);
    QLabel *time = label(timeText(), this, "time");
    QFont digits = sized(font(), font().pointSizeF() * 0.85);
    time->setFont(digits);
    time->setPalette(secondary);
    time->setAlignment(Qt::AlignRight);
    right->addWidget(state);
    right->addWidget(time);
    row->addLayout(right);

    // Captures this, and sends the id of the row's stored copy of the entry.
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT openCall(m_entry.id); });
}

QString ApiCallRow::stateText() const { return ApiCallText::stateText(m_entry); }
QString ApiCallRow::timeText() const { return ApiCallText::timeText(m_entry, m_now, WindowFormat::locale()); }
QString ApiCallRow::subtitle() const { return ApiCallText::subtitle(m_entry); }

// Orange, green and red are fixed RGB colors. Accent and secondary follow the palette, and any
// other value falls back to the window text color.
QColor ApiCallRow::toneColor(ApiCallText::Tone tone, const QPalette &palette)
{
    switch (tone) {
    case ApiCallText::Tone::orange: return QColor(0xff, 0x95, 0x00);
    case ApiCallText::Tone::accent: return palette.color(QPalette::Highlight);
    case ApiCallText::Tone::green: return QColor(0x34, 0xc7, 0x59);
    case ApiCallText::Tone::red: return QColor(0xff, 0x3b, 0x30);
    case ApiCallText::Tone::secondary: return palette.color(QPalette::PlaceholderText);
    }
    return palette.color(QPalette::WindowText);
}

QSize ApiCallRow::sizeHint() const
{
    // Both hints come from the row's layout, so the labels' sizes set the row's size.
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

QSize ApiCallRow::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QAbstractButton::minimumSizeHint();
}

void ApiCallRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    // A faint wash of the text color, at alpha 0.10 while pressed, 0.07 under the mouse, and 0.04
    // otherwise.
    fill.setAlphaF(isDown() ? 0.10 : underMouse() ? 0.07 : 0.04);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, fill);
}
