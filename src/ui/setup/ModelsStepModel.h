#pragma once

#include "core/config/Occasion.h"
#include "core/setup/Fit.h"
#include "ui/widgets/ViewStyle.h"
#include "ui/widgets/WindowPieces.h"

#include <QList>
#include <QString>
#include <optional>

class EngineControl;
class SetupManager;
class SetupRunner;
struct CatalogModel;

// What the wizard's models step shows, computed afresh on every read from the
// runner's choices, the setup plan and item status, the engine control's
// downloads and errors, and the files on disk. It keeps no state.
class ModelsStepModel {
public:
    struct Pill {
        QString text;
        ViewStyle::Tint tint = ViewStyle::Tint::orange;
        QString help;
        bool operator==(const Pill &) const = default;
    };

    struct Row {
        enum class Kind { text, catalogue, extra, present };
        Kind kind = Kind::catalogue;
        // "text-model", the catalogue model's id, the extra's repository, or
        // the name of the model a found Ollama or LM Studio holds (present)
        QString key;
        QString title;
        QString subtitle;
        bool installed = false;     // a check mark instead of the checkbox
        bool checked = false;
        bool checkEnabled = true;
        QString trailing;           // "installiert", the download's text or the size
        bool trailingIsStatus = false;  // the download's text (caption, digits of one width)
        std::optional<Pill> pill;   // the text model's fit
        // The text model's download share, shown beside its text (90 wide).
        std::optional<double> trailingProgress;
        // A progress line under the row: present while a download runs,
        // with its share when known.
        bool progressLine = false;
        std::optional<double> progress;
        QString error;              // the red line under the row; empty without one
        bool divider = true;
        bool operator==(const Row &) const = default;
    };

    // Reads the pieces' setup runner, engine control and setup manager.
    explicit ModelsStepModel(const WindowPieces &pieces);

    // The model a found Ollama or LM Studio holds that text will use (when
    // the plan's model is not there), the text-model row (when shown), the
    // catalogue rows, the extra rows.
    QList<Row> rows() const;
    // "Ausgewählt: 0,0 GB": the size the runner would load for the current choice.
    QString selectedText() const;
    // The occasions a recommended kind of work has no engine for, in order, without repeats.
    QList<Occasion> occasionsWithoutEngine() const;
    // "Keine Engine gewählt für: … – im Schritt „Engines“ anhaken."; empty when nothing is missing.
    QString missingEngineNote() const;
    static QString missingEngineNote(const QList<Occasion> &occasions);
    // The kinds of work (besides text and images read) for which no catalogue
    // model's engine can be here: nothing to load for them on this system.
    QList<Occasion> occasionsWithoutModels() const;
    // One line on why those have nothing to load here and where they come
    // from instead; empty when every kind has something.
    QString nothingHereNote() const;
    static QString nothingHereNote(const QList<Occasion> &occasions);

    // The row's checkbox switched: chooses or drops a catalogue model or the
    // text model; an extra is removed when switched off.
    void toggle(const Row &row, bool on) const;

    // The fit pill of the plan's text model; none when it fits.
    static std::optional<Pill> fitPill(Fit fit, double needGB, qint64 usableGB, qint64 freeDiskGB);
    static QString catalogueSubtitle(const CatalogModel &model);
    static QString extraSubtitle();
    static QString extraSubtitle(const QString &engineName);
    static QString textSubtitle(bool isChoice);
    // The same for a text model that `engineName` loads (Ollama, LM Studio),
    // with the kinds of work the engine does with it.
    static QString textSubtitle(const QList<Occasion> &occasions, bool isChoice, const QString &engineName);
    // The subtitle of the model already there that text will use, with the
    // kinds of work the engine reports for it.
    static QString presentSubtitle(const QList<Occasion> &occasions, const QString &engineName);
    // The header's text as shown on this system.
    QString shownText() const;

    static QString title();
    static QString text();
    static QString moreModelsLabel();

private:
    Row textRow() const;
    std::optional<Row> presentRow() const;

    SetupRunner *m_runner;
    EngineControl *m_control;
    SetupManager *m_manager;
};
