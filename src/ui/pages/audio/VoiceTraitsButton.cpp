/*
 * Shows a voice's traits description as a short summary on a flat tool button, with an orange
 * warning sign and a tooltip listing any words the traits parser did not recognise. A click opens
 * a traits editor as a popup. Each description the editor reports is stored, redrawn and passed on
 * through this button's own descriptionChanged signal.
 */
#include "ui/pages/audio/VoiceTraitsButton.h"

#include "ui/widgets/PopoverPlace.h"

#include "core/config/VoiceTraits.h"
#include "ui/widgets/Symbols.h"
#include "ui/pages/audio/VoiceTraitsEditor.h"
#include "ui/widgets/ViewStyle.h"

VoiceTraitsButton::VoiceTraitsButton(const QString &description, QWidget *parent)
    : QToolButton(parent), m_description(description)
{
    setObjectName(QStringLiteral("voiceTraitsButton"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setLayoutDirection(Qt::RightToLeft);  // the sign after the text
    setFont(ViewStyle::caption());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QToolButton::clicked, this, &VoiceTraitsButton::openEditor);
    refresh();
}

void VoiceTraitsButton::setDescription(const QString &description)
{
    // An unchanged description returns early, so the button is not redrawn and nothing is parsed.
    if (description == m_description)
        return;
    m_description = description;
    refresh();
}

void VoiceTraitsButton::refresh()
{
    const VoiceTraits traits(m_description);
    // The warning is derived from the parsed traits alone, so the editor and this button judge
    // unknown words the same way.
    m_warning = !traits.unknown.isEmpty();
    setText(traits.summary());
    setAccessibleName(traits.summary());
    setIcon(m_warning ? QIcon(Symbols::pixmap(QStringLiteral("exclamation-triangle-fill"), 12,
                                              ViewStyle::color(this, ViewStyle::Tint::orange), devicePixelRatioF()))
                      : QIcon());
    setToolTip(m_warning ? QStringLiteral("Unbekannt und deshalb wirkungslos: ") + traits.unknown.join(QStringLiteral(", "))
                         : m_description);
}

void VoiceTraitsButton::openEditor()
{
    // At most one editor at a time. The QPointer turns null once the popup closes and deletes
    // itself, so the next click opens a fresh one.
    if (m_editor)
        return;
    auto *editor = new VoiceTraitsEditor(m_description, this);
    editor->setWindowFlags(Qt::Popup);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // The stored description is updated from the editor's signal, so later calls to description()
    // and refresh() read the editor's canonical text.
    connect(editor, &VoiceTraitsEditor::descriptionChanged, this, [this](const QString &text) {
        m_description = text;
        refresh();
        emit descriptionChanged(text);
    });
    m_editor = editor;
    editor->adjustSize();
    PopoverPlace::show(editor, this, false);
}
