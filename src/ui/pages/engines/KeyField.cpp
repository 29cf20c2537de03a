/*
 * Builds an access-key field: a line edit in the system's fixed-width font beside an eye button
 * that switches the echo between masked and plain. The line edit's textEdited and returnPressed
 * are passed on as the widget's edited and submitted signals, so only typing reaches edited, never
 * setKey. The field starts masked, and m_visible tracks which face is shown.
 */
#include "ui/pages/engines/KeyField.h"

#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/ViewStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>

KeyField::KeyField(const QString &key, const QString &prompt, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_field = new QLineEdit(key, this);
    m_field->setPlaceholderText(prompt);
    m_field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_field->setAccessibleName(QStringLiteral("Schlüssel"));
    m_field->setAlignment(Qt::AlignLeading);
    m_eye = new SymbolButton(QStringLiteral("eye"), QStringLiteral("Schlüssel zeigen"), 14, ViewStyle::Tint::secondary, this);
    m_eye->setFixedWidth(18);
    row->addWidget(m_field, 1);
    row->addWidget(m_eye);
    connect(m_field, &QLineEdit::textEdited, this, &KeyField::edited);
    connect(m_field, &QLineEdit::returnPressed, this, &KeyField::submitted);
    // The eye flips whatever face is shown now; m_visible holds that state, and the echo mode is
    // the only other record of it.
    connect(m_eye, &QToolButton::clicked, this, [this] { showKey(!m_visible); });
    showKey(false);
}

QString KeyField::key() const { return m_field->text(); }

void KeyField::setKey(const QString &key)
{
    // Comparing first means an equal key leaves the text, its cursor and its undo history alone.
    if (m_field->text() != key)
        m_field->setText(key);
}

void KeyField::showKey(bool visible)
{
    m_visible = visible;
    // One field for both faces, so the text never changes hands.
    m_field->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    // Symbol and help text name what the next click does: "eye-slash" and "verbergen" while the
    // key is shown, "eye" and "zeigen" while it is masked.
    m_eye->setSymbol(visible ? QStringLiteral("eye-slash") : QStringLiteral("eye"));
    m_eye->setHelp(visible ? QStringLiteral("Schlüssel verbergen") : QStringLiteral("Schlüssel zeigen"));
}
