/*
 * A row of up to three icon buttons for a result: copy, save and reveal, each created only when
 * its callback or file is given. The copy button runs the caller's function and starts the
 * CopyConfirmation only when the copy succeeds. The confirmation's copiedChanged signal drives
 * refresh, which switches the copy button's icon, tint and help between the copied and normal
 * states.
 */
#include "ui/widgets/ResultActions.h"

#include "ui/widgets/StageRules.h"
#include "ui/widgets/CopyConfirmation.h"
#include "ui/widgets/Desktop.h"
#include "ui/widgets/SymbolButton.h"

#include <QHBoxLayout>

// Returns whatever Desktop's copyFile reports, so the result can decide whether a confirmation
// follows.
bool copyFileToPasteboard(const QUrl &file) { return Desktop::shared().copyFile(file); }

ResultActions::ResultActions(const QString &noun, std::function<bool()> copy, std::function<void()> save,
                             const std::optional<QUrl> &reveal, QWidget *parent)
    : QWidget(parent), m_noun(noun), m_copyAction(std::move(copy)), m_confirmation(new CopyConfirmation(this))
{
    setObjectName(QStringLiteral("resultActions"));
    using ViewStyle::Tint;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (m_copyAction) {
        m_copy = new SymbolButton(QStringLiteral("files"), StageRules::copyHelp(noun, false), 14, Tint::primary, this);
        m_copy->setObjectName(QStringLiteral("copyResult"));
        m_copy->setFixedWidth(16 + 6);
        connect(m_copy, &QToolButton::clicked, this, [this] {
            // The confirmation only follows a copy that worked.
            if (m_copyAction())
                m_confirmation->start();
        });
        row->addWidget(m_copy);
    }
    if (save) {
        m_save = new SymbolButton(QStringLiteral("download"), StageRules::saveHelp(noun), 14, Tint::primary, this);
        m_save->setObjectName(QStringLiteral("saveResult"));
        m_save->setFixedWidth(16 + 6);
        // Save has no confirmation; the click calls the given function directly.
        connect(m_save, &QToolButton::clicked, this, save);
        row->addWidget(m_save);
    }
    if (reveal) {
        m_reveal = new SymbolButton(QStringLiteral("folder"), StageRules::revealHelp(), 14, Tint::primary, this);
        m_reveal->setObjectName(QStringLiteral("revealResult"));
        m_reveal->setFixedWidth(16 + 6);
        // The URL is captured by value, so the button does not refer to the optional passed to the
        // constructor.
        const QUrl file = *reveal;
        connect(m_reveal, &QToolButton::clicked, this, [file] { Desktop::shared().reveal(file); });
        row->addWidget(m_reveal);
    }
    // Connected for every row, but refresh returns early when there is no copy button.
    connect(m_confirmation, &CopyConfirmation::copiedChanged, this, &ResultActions::refresh);
}

bool ResultActions::copied() const { return m_confirmation->copied(); }

void ResultActions::refresh()
{
    // Without a copy action there is no copy button, so there is nothing to update.
    if (!m_copy)
        return;
    const bool copied = m_confirmation->copied();
    m_copy->setSymbol(copied ? QStringLiteral("check-lg") : QStringLiteral("files"));
    m_copy->setTint(copied ? ViewStyle::Tint::green : ViewStyle::Tint::primary);
    m_copy->setHelp(StageRules::copyHelp(m_noun, copied));
}
