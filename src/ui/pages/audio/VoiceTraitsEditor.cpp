/*
 * Edits a voice traits description through menus for gender, age, pitch and accent and a whisper
 * check box. Every user change builds a VoiceTraits from the current description, sets the chosen
 * fields and goes through apply(). apply() stores the canonical text, emits it when it differs and
 * then calls refresh(), which writes the parsed traits back into the widgets. The m_refreshing
 * flag keeps these programmatic updates from counting as user edits.
 */
#include "ui/pages/audio/VoiceTraitsEditor.h"

#include "ui/widgets/ViewStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

namespace {

QComboBox *traitMenu(const QString &title, const QList<VoiceTraits::Trait> &table, QWidget *parent)
{
    auto *menu = new QComboBox(parent);
    menu->setAccessibleName(title);
    // The first entry carries empty data; chosen() maps that back to "no value" for the trait.
    menu->addItem(QStringLiteral("–"), QString());
    for (const auto &row : table)
        menu->addItem(row.label, row.value);
    return menu;
}

void choose(QComboBox *menu, const std::optional<QString> &value)
{
    // A value missing from the menu makes findData return -1, which std::max turns into 0, so an
    // unlisted value shows as "–" rather than leaving no selection.
    menu->setCurrentIndex(value ? std::max(0, menu->findData(*value)) : 0);
}

std::optional<QString> chosen(const QComboBox *menu)
{
    const QString value = menu->currentData().toString();
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

VoiceTraitsEditor::VoiceTraitsEditor(const QString &description, QWidget *parent)
    : QWidget(parent), m_description(description)
{
    setObjectName(QStringLiteral("voiceTraitsEditor"));
    setFixedWidth(340);
    auto *form = new QFormLayout(this);
    m_gender = traitMenu(QStringLiteral("Geschlecht"), VoiceTraits::genders(), this);
    form->addRow(QStringLiteral("Geschlecht"), m_gender);
    m_age = traitMenu(QStringLiteral("Alter"), VoiceTraits::ages(), this);
    form->addRow(QStringLiteral("Alter"), m_age);
    m_pitch = traitMenu(QStringLiteral("Stimmlage"), VoiceTraits::pitches(), this);
    form->addRow(QStringLiteral("Stimmlage"), m_pitch);
    m_whisper = new QCheckBox(QStringLiteral("Flüstern"), this);
    m_whisper->setAccessibleName(m_whisper->text());
    form->addRow(m_whisper);
    m_accent = traitMenu(QStringLiteral("Akzent (nur Englisch)"), VoiceTraits::accents(), this);
    form->addRow(QStringLiteral("Akzent (nur Englisch)"), m_accent);
    m_unknown = ViewStyle::label(QString(), ViewStyle::caption(), ViewStyle::Tint::orange, this);
    m_unknown->setObjectName(QStringLiteral("unknownWords"));
    m_unknown->setWordWrap(true);
    form->addRow(m_unknown);
    QFont mono = ViewStyle::caption();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    m_text = ViewStyle::label(QString(), mono, ViewStyle::Tint::primary, this);
    m_text->setObjectName(QStringLiteral("canonicalDescription"));
    m_text->setWordWrap(true);
    auto *heading = ViewStyle::label(QStringLiteral("Beschreibung"), mono, ViewStyle::Tint::primary, this);
    form->addRow(heading, m_text);

    // All four menus share one handler that reads every menu. Picking one menu therefore also
    // rewrites the other traits from their current selections.
    for (QComboBox *menu : {m_gender, m_age, m_pitch, m_accent})
        connect(menu, &QComboBox::activated, this, [this] {
            // setCurrentIndex during refresh() does not emit activated, but the guard keeps the
            // handler inert should a refresh ever trigger it.
            if (m_refreshing)
                return;
            // The traits are parsed from the stored description, so fields without a menu, such as
            // whisper, keep their current value.
            VoiceTraits traits(m_description);
            traits.gender = chosen(m_gender);
            traits.age = chosen(m_age);
            traits.pitch = chosen(m_pitch);
            traits.accent = chosen(m_accent);
            apply(traits);
        });
    connect(m_whisper, &QCheckBox::toggled, this, [this](bool on) {
        // This guard is needed because setChecked in refresh() does emit toggled; without it every
        // refresh would call apply() again.
        if (m_refreshing)
            return;
        VoiceTraits traits(m_description);
        traits.whisper = on;
        apply(traits);
    });
    refresh();
}

void VoiceTraitsEditor::apply(const VoiceTraits &traits)
{
    const QString canonical = traits.description();
    // The signal goes out only when the canonical text really changed, so redundant picks emit
    // nothing.
    if (canonical != m_description) {
        m_description = canonical;
        emit descriptionChanged(canonical);
    }
    refresh();
}

void VoiceTraitsEditor::showEvent(QShowEvent *event)
{
    const VoiceTraits traits(m_description);
    if (!traits.unknown.isEmpty())
        apply(traits);  // unrecognised words have no effect: they go at once
    QWidget::showEvent(event);
}

void VoiceTraitsEditor::refresh()
{
    // While this flag is set, the toggled handler ignores the programmatic setChecked below.
    m_refreshing = true;
    const VoiceTraits traits(m_description);
    choose(m_gender, traits.gender);
    choose(m_age, traits.age);
    choose(m_pitch, traits.pitch);
    choose(m_accent, traits.accent);
    m_whisper->setChecked(traits.whisper);
    m_unknown->setVisible(!traits.unknown.isEmpty());
    m_unknown->setText(QStringLiteral("⚠ Unbekannt, wird entfernt: ") + traits.unknown.join(QStringLiteral(", ")));
    m_text->setText(traits.description());
    m_refreshing = false;
}
