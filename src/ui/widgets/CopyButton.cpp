#include "ui/widgets/CopyButton.h"

#include "core/service/JobStoreClock.h"
#include "ui/app/Symbols.h"
#include "ui/widgets/TextClipboard.h"
#include "ui/widgets/Tone.h"

CopyButton::CopyButton(const QString &title, QWidget *parent)
    : QPushButton(parent), m_title(title), m_clipboard(TextClipboard::system()), m_clock(StoreClock::system())
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    connect(this, &QPushButton::clicked, this, &CopyButton::copy);
    redraw();
}

void CopyButton::setClock(std::shared_ptr<StoreClock> clock) { m_clock = std::move(clock); }

void CopyButton::copy()
{
    m_clipboard->setText(m_text);
    setCopied(true);
    m_clock->after(markSeconds, this, [this] { setCopied(false); });
}

void CopyButton::setCopied(bool copied)
{
    if (copied == m_copied)
        return;
    m_copied = copied;
    redraw();
    Q_EMIT copiedChanged(copied);
}

void CopyButton::redraw()
{
    if (m_copied) {
        setText(QStringLiteral("In die Zwischenablage kopiert"));
        setIcon(Symbols::icon(QStringLiteral("check-lg"), Tones::color(Tone::green, palette())));
        setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }")
                          .arg(Tones::color(Tone::green, palette()).name()));
    } else {
        setText(m_title);
        setIcon(QIcon());
        setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }")
                          .arg(Tones::color(Tone::accent, palette()).name()));
    }
}
