/*
 * A link-styled button that copies a fixed text to the clipboard. While CopyConfirmation reports
 * copied, the button gives way to a green check mark and a confirmation label. copy writes the
 * text through Desktop and starts the confirmation state. The state's copiedChanged signal drives
 * refresh, which shows exactly one of the two widgets, so the button returns when the state stops
 * reporting copied.
 */
#include "ui/widgets/CopyButton.h"

#include "ui/widgets/ButtonGaps.h"
#include "ui/widgets/CopyConfirmation.h"
#include "ui/widgets/Desktop.h"
#include "ui/widgets/SymbolView.h"
#include "ui/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

CopyButton::CopyButton(const QString &text, const QString &title, QWidget *parent)
    : QWidget(parent), m_title(title), m_text(text), m_state(new CopyConfirmation(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // With no margins or spacing, and one of the two widgets always hidden, the row is exactly as
    // large as the widget shown.
    layout->setSpacing(0);

    m_button = new QPushButton(title, this);
    m_button->setFlat(true);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setFont(ViewStyle::caption());
    // The stylesheet removes the frame and takes the palette's link colour, with the padding that
    // ButtonGaps shares.
    m_button->setStyleSheet(QStringLiteral("QPushButton { border: none; %1 color: palette(link); }").arg(ButtonGaps::sheetPadding()));
    connect(m_button, &QPushButton::clicked, this, &CopyButton::copy);
    layout->addWidget(m_button);

    m_confirmation = new QWidget(this);
    auto *row = new QHBoxLayout(m_confirmation);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(new SymbolView(QStringLiteral("check-lg"), 11, ViewStyle::Tint::green, m_confirmation));
    row->addWidget(ViewStyle::label(QStringLiteral("In die Zwischenablage kopiert"), ViewStyle::caption(),
                                    ViewStyle::Tint::green, m_confirmation));
    layout->addWidget(m_confirmation);

    connect(m_state, &CopyConfirmation::copiedChanged, this, &CopyButton::refresh);
    // Sets the first visibility at once, so the confirmation is not shown before any copy.
    refresh();
}

bool CopyButton::copied() const { return m_state->copied(); }

void CopyButton::copy()
{
    if (m_state->copied())
        return;  // the button is not shown meanwhile
    Desktop::shared().copyText(m_text);
    m_state->start();
}

void CopyButton::refresh()
{
    m_button->setVisible(!m_state->copied());
    // Both widgets follow the one flag, so they can never be shown together.
    m_confirmation->setVisible(m_state->copied());
}
