/*
 * Builds the Speech settings panel from three parts: a group for spoken output (role summary,
 * fallback language, engine note), a group for voices (sample language, one row per voice, error
 * line, add and reset buttons, default voice) and the audio service section. User edits go
 * straight to SpeechSettingsModel through the pickers' activated signals and the row widgets. The
 * model saves each edit and emits changed, which runs refresh, as the sample player's changed
 * signal also does. refresh rebuilds the voice rows only when the list of voice ids differs, and
 * otherwise updates the existing widgets in place.
 */
#include "ui/pages/audio/SpeechSettings.h"

#include "core/service/JobActions.h"
#include "ui/widgets/DialogFit.h"

#include "core/config/EnginePlatform.h"
#include "core/config/SpeechLanguages.h"
#include "ui/pages/audio/AudioServiceSection.h"
#include "ui/pages/audio/SpeechSettingsModel.h"
#include "ui/pages/audio/VoicePreview.h"
#include "ui/pages/audio/VoiceTraitsButton.h"
#include "ui/widgets/FlowLayout.h"
#include "ui/widgets/ProblemLine.h"
#include "ui/widgets/RoleSummary.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/ViewStyle.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Lists every speech language with its name as text and its code as item data; refresh selects by
// that code through findData, and the activated handlers pass the code to the model.
QComboBox *languagePicker(const QString &title, QWidget *parent)
{
    auto *picker = new QComboBox(parent);
    picker->setAccessibleName(title);
    for (const SpeechLanguage &row : speechLanguages())
        picker->addItem(row.name, row.code);
    return picker;
}

// Secondary-tinted caption that wraps, for the notes at the foot of each group.
QLabel *footnote(const QString &text, QWidget *parent)
{
    auto *label = ViewStyle::label(text, ViewStyle::caption(), ViewStyle::Tint::secondary, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

SpeechSettings::SpeechSettings(const WindowPieces &pieces, QWidget *parent)
    : QWidget(parent), m_model(new SpeechSettingsModel(pieces, this))
{
    setObjectName(QStringLiteral("speechSettings"));
    auto *layout = new QVBoxLayout(this);

    auto *output = new QGroupBox(QStringLiteral("Sprachausgabe"), this);
    auto *outputForm = new QFormLayout(output);
    outputForm->addRow(new RoleSummary(Occasion::speech, {Occasion::transcription}, output));
    m_fallback = languagePicker(QStringLiteral("Sprache, wenn unklar"), output);
    m_fallback->setToolTip(QStringLiteral(
        "Schickt eine Anwendung keine Sprache und ist der Text zu kurz zum Erkennen, gilt diese."));
    // activated fires only on a user's choice, not on the setCurrentIndex calls in refresh, so
    // refreshing never writes the shown value back to the settings.
    connect(m_fallback, &QComboBox::activated, this,
            [this](int index) { m_model->setFallbackLanguage(m_fallback->itemData(index).toString()); });
    outputForm->addRow(QStringLiteral("Sprache, wenn unklar"), m_fallback);
    // The audio service's own speech model only where that service can run.
    outputForm->addRow(footnote(QStringLiteral("Engine, Modell und Voreinstellungen je Anlass unter „Anlässe“.")
                                    + (EngineKinds::runsHere(EngineKind::mlxAudio)
                                           ? QStringLiteral(" OmniVoice (Apache 2.0), über 600 Sprachen.")
                                           : QString()),
                                output));
    layout->addWidget(output);

    auto *voices = new QGroupBox(QStringLiteral("Stimmen"), this);
    auto *voicesForm = new QFormLayout(voices);
    m_sampleLanguage = languagePicker(QStringLiteral("Hörprobe auf"), voices);
    connect(m_sampleLanguage, &QComboBox::activated, this,
            [this](int index) { m_model->setSampleLanguage(m_sampleLanguage->itemData(index).toString()); });
    voicesForm->addRow(QStringLiteral("Hörprobe auf"), m_sampleLanguage);
    auto *rows = new QWidget(voices);
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    voicesForm->addRow(rows);
    m_error = new ProblemLine(voices);
    m_error->setObjectName(QStringLiteral("previewError"));
    voicesForm->addRow(m_error);
    auto *buttons = new QWidget(voices);
    auto *flow = new FlowLayout(buttons);
    m_add = new QPushButton(QStringLiteral("Stimme hinzufügen"), buttons);
    m_add->setAccessibleName(m_add->text());
    // The new row appears through changed and refresh, because the list of ids has grown.
    connect(m_add, &QPushButton::clicked, m_model, &SpeechSettingsModel::addVoice);
    m_reset = new QPushButton(QStringLiteral("Hörproben neu erzeugen …"), buttons);
    m_reset->setAccessibleName(m_reset->text());
    m_reset->setToolTip(QStringLiteral("Löscht die gespeicherten Hörproben aller Stimmen. Sie entstehen beim nächsten "
                                       "Abspielen neu aus der Beschreibung."));
    connect(m_reset, &QPushButton::clicked, this, &SpeechSettings::resetSamples);
    flow->addWidget(m_add);
    flow->addWidget(m_reset);
    voicesForm->addRow(buttons);
    m_defaultVoice = new QComboBox(voices);
    m_defaultVoice->setAccessibleName(QStringLiteral("Voreinstellung"));
    connect(m_defaultVoice, &QComboBox::activated, this,
            [this](int index) { m_model->setDefaultVoice(m_defaultVoice->itemText(index)); });
    voicesForm->addRow(QStringLiteral("Voreinstellung"), m_defaultVoice);
    voicesForm->addRow(footnote(
        QStringLiteral("Klick auf die Beschreibung: Geschlecht, Alter, Stimmlage, Flüstern, Akzent wählen. Nach jeder "
                       "Änderung entsteht die Hörprobe neu. Eigene Aufnahme: in den Stimmordner als reference.wav (+ "
                       "reference.txt mit dem Wortlaut) legen."),
        voices));
    layout->addWidget(voices);

    m_service = new AudioServiceSection(pieces.store, this);
    layout->addWidget(m_service);
    layout->addStretch(1);

    // The default confirmation, which setConfirm can replace; it returns false unless "Löschen"
    // was clicked, so Cancel, Escape or closing the box keeps the samples.
    m_confirm = [this] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Alle Hörproben löschen?"),
                        QStringLiteral("Alle Hörproben löschen?"), QMessageBox::Cancel, this);
        box.setInformativeText(QStringLiteral("Eigene Aufnahmen (reference.wav) bleiben erhalten."));
        QPushButton *yes = box.addButton(QStringLiteral("Löschen"), QMessageBox::DestructiveRole);
        DialogFit::keep(&box);
        box.exec();
        return box.clickedButton() == yes;
    };
    // The model and the shared sample player both report through changed; only the player's signal
    // covers a sample being made, starting, ending or failing.
    connect(m_model, &SpeechSettingsModel::changed, this, &SpeechSettings::refresh);
    if (VoicePreview *preview = pieces.voicePreview)
        connect(preview, &VoicePreview::changed, this, &SpeechSettings::refresh);
    // Fills the rows and pickers once before the panel is first shown.
    refresh();
}

void SpeechSettings::resetSamples()
{
    // Does nothing when no confirmation is set or the user declines; otherwise the model deletes
    // the samples and emits changed, which updates the play buttons' help.
    if (m_confirm && m_confirm())
        m_model->forgetAllSamples();
}

void SpeechSettings::showEvent(QShowEvent *event)
{
    refresh();  // the samples in the folder may have changed meanwhile
    QWidget::showEvent(event);
}

void SpeechSettings::rebuildRows()
{
    // Old lines are hidden at once and deleted later: a row's remove button can set off this
    // rebuild from inside its own clicked signal (removeVoice, changed, refresh), and deleting it
    // immediately would destroy the sender during its emit.
    for (const VoiceRow &row : m_rows)
        if (QWidget *line = row.name ? row.name->parentWidget() : nullptr) {
            line->hide();
            line->deleteLater();
        }
    m_rows.clear();
    for (const Voice &voice : m_model->voices()) {
        // Name and buttons on one line, the traits under the name: the
        // popover's width holds a long German summary only on a line of its own.
        auto *line = new QWidget;
        auto *rowLayout = new QGridLayout(line);
        rowLayout->setContentsMargins(0, 0, 0, 4);
        rowLayout->setVerticalSpacing(0);
        VoiceRow row;
        row.id = voice.id;
        row.play = new SymbolButton(QStringLiteral("play-circle"), QString(), 18, ViewStyle::Tint::brand, line);
        row.play->setAutoRaise(true);
        row.busy = new Spinner(16, line);
        // The handlers capture the voice's id, not its index or a copy, and look the voice up
        // again when they fire, so they act on the current entry with its current name and
        // description.
        const QUuid id = voice.id;
        connect(row.play, &QToolButton::clicked, this, [this, id] {
            for (const Voice &v : m_model->voices())
                if (v.id == id)
                    m_model->play(v);
        });
        row.name = new QLineEdit(voice.name, line);
        row.name->setAccessibleName(QStringLiteral("Name"));
        row.name->setFixedWidth(64);
        // textEdited, unlike textChanged, fires only for typing, so the setText in refresh does
        // not call rename again.
        connect(row.name, &QLineEdit::textEdited, this, [this, id](const QString &text) {
            const QList<Voice> &list = m_model->voices();
            // rename and describe take an index, so the id is turned into its position in the
            // current list.
            for (int i = 0; i < list.size(); ++i)
                if (list[i].id == id)
                    m_model->rename(i, text);
        });
        row.traits = new VoiceTraitsButton(voice.description, line);
        connect(row.traits, &VoiceTraitsButton::descriptionChanged, this, [this, id](const QString &text) {
            const QList<Voice> &list = m_model->voices();
            for (int i = 0; i < list.size(); ++i)
                if (list[i].id == id)
                    m_model->describe(i, text);
        });
        row.remove = new SymbolButton(QStringLiteral("dash-circle"), QStringLiteral("Entfernen"), 16,
                                      ViewStyle::Tint::secondary, line);
        row.remove->setAutoRaise(true);
        // The model ignores this while only one voice is left; refresh also disables the button
        // then.
        connect(row.remove, &QToolButton::clicked, this, [this, id] { m_model->removeVoice(id); });
        // play and busy share cell (0,0); refresh shows exactly one of them.
        rowLayout->addWidget(row.play, 0, 0);
        rowLayout->addWidget(row.busy, 0, 0);
        rowLayout->addWidget(row.name, 0, 1);
        // Column 2 takes the spare width, which pushes the remove button to the right edge.
        rowLayout->setColumnStretch(2, 1);
        rowLayout->addWidget(row.remove, 0, 3);
        // The traits button spans columns 1 and 2 of the second grid row, under the name.
        rowLayout->addWidget(row.traits, 1, 1, 1, 2, Qt::AlignLeft | Qt::AlignAbsolute);  // the button runs right to left
        m_rowsLayout->addWidget(line);
        m_rows.append(row);
    }
}

void SpeechSettings::refresh()
{
    // A call made while a refresh is running returns at once, so no nested run can rebuild m_rows
    // while the loop below indexes into it.
    if (m_refreshing)
        return;
    m_refreshing = true;
    const QList<Voice> &voices = m_model->voices();
    // Rows are rebuilt only when the ids differ in count or order. For example, voices A,B with
    // rows A,B keep their widgets, but after B is removed the sizes 1 and 2 differ and the rows
    // are rebuilt. A rename keeps the ids, so the field being typed in survives.
    bool sameRows = voices.size() == m_rows.size();
    for (int i = 0; sameRows && i < voices.size(); ++i)
        sameRows = voices[i].id == m_rows[i].id;
    if (!sameRows)
        rebuildRows();
    const VoicePreview *preview = m_model->preview();
    // Both hold voice names; without a sample player nothing counts as being made or playing.
    const std::optional<QString> making = preview ? preview->busy() : std::nullopt;
    const std::optional<QString> playing = preview ? preview->playing() : std::nullopt;
    for (int i = 0; i < voices.size(); ++i) {
        const Voice &voice = voices[i];
        VoiceRow &row = m_rows[i];
        const bool busy = making == voice.name;
        row.busy->setVisible(busy);
        row.play->setVisible(!busy);
        row.play->setSymbol(playing == voice.name ? QStringLiteral("stop-circle-fill")
                                                            : QStringLiteral("play-circle"));
        // While any sample is being made, every other play button is disabled; the busy row's own
        // button is hidden behind the spinner.
        row.play->setEnabled(!making || busy);
        row.play->setHelp(m_model->playHelp(voice));
        // Sets the text only when it differs, so the cursor of a field being typed in is not
        // moved.
        if (row.name->text() != voice.name)
            row.name->setText(voice.name);
        row.traits->setDescription(voice.description);
        row.remove->setEnabled(m_model->canRemove());
    }
    // No player or no error clears the line.
    m_error->setProblem(preview ? preview->error() : std::nullopt);
    // findData gives -1 for a code not in the list, which leaves the picker without a selection.
    m_fallback->setCurrentIndex(m_fallback->findData(m_model->fallbackLanguage()));
    m_sampleLanguage->setCurrentIndex(m_sampleLanguage->findData(m_model->sampleLanguage()));
    // Refilled from the voice names on every refresh; clear emits no activated, so the stored
    // default stays as it is.
    m_defaultVoice->clear();
    for (const Voice &voice : voices)
        m_defaultVoice->addItem(voice.name);
    // A default voice that names no voice leaves the picker without a choice.
    m_defaultVoice->setCurrentIndex(m_defaultVoice->findText(m_model->defaultVoice()));
    m_refreshing = false;
}
