#pragma once

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>

#include "ui/widgets/WindowPieces.h"

class AudioServiceSection;
class JobActions;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class ProblemLine;
class SpeechSettingsModel;
class SymbolButton;
class VoicePreview;
class VoiceTraitsButton;

// The settings of the Speech page: the speech occasions and the language when
// a request names none; the voices with their samples, traits and the default
// voice; the audio service section.
class SpeechSettings : public QWidget {
    Q_OBJECT
public:
    // Asks "Alle Hörproben löschen?"; true for "Löschen".
    using Confirm = std::function<bool()>;

    // The pieces' store and sample player.
    SpeechSettings(const WindowPieces &pieces, QWidget *parent = nullptr);

    struct VoiceRow {
        QUuid id;
        SymbolButton *play = nullptr;
        QWidget *busy = nullptr;
        QLineEdit *name = nullptr;
        VoiceTraitsButton *traits = nullptr;
        SymbolButton *remove = nullptr;
    };

    SpeechSettingsModel *model() const { return m_model; }
    QComboBox *fallbackPicker() const { return m_fallback; }
    QComboBox *sampleLanguagePicker() const { return m_sampleLanguage; }
    QComboBox *defaultVoicePicker() const { return m_defaultVoice; }
    const QList<VoiceRow> &rows() const { return m_rows; }
    ProblemLine *errorLine() const { return m_error; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *resetButton() const { return m_reset; }
    AudioServiceSection *serviceSection() const { return m_service; }
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }
    // "Hörproben neu erzeugen …": asks, then deletes every generated sample.
    void resetSamples();

    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildRows();

    SpeechSettingsModel *m_model;
    QComboBox *m_fallback = nullptr;
    QComboBox *m_sampleLanguage = nullptr;
    QComboBox *m_defaultVoice = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<VoiceRow> m_rows;
    ProblemLine *m_error = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_reset = nullptr;
    AudioServiceSection *m_service = nullptr;
    Confirm m_confirm;
    bool m_refreshing = false;
};
