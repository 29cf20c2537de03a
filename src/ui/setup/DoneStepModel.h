#pragma once

#include "core/setup/SetupRunner.h"
#include "ui/widgets/ViewStyle.h"
#include "ui/widgets/WindowPieces.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class EngineControl;
class SetupManager;

// What the wizard's last step shows, computed afresh on every read from the
// runner's rows, `started`, `busy`, `hasWork` and `selectedGB`. It keeps no state.
class DoneStepModel {
public:
    // Before the start with something to do: what "Einrichten und laden" will
    // install; in every other case the progress.
    enum class Layout { preview, progress };

    struct Header {
        QString symbol;  // in a circle of `circle`, white; empty in the preview
        ViewStyle::Tint circle = ViewStyle::Tint::brand;
        QString title;
        QString text;
        // Short paragraphs under the header, one per matter: each failed
        // engine or model, what is ready, each kind of work not ready.
        QStringList notes;
        bool operator==(const Header &) const = default;
    };

    // The mark at the start of a row, once the setup has started.
    enum class Mark { none, space, spinner, done, failed };

    struct Row {
        SetupRunner::Item item;
        Mark mark = Mark::none;
        QString stateText;             // empty for a failed row, save one that waits for its engine
        bool stateIsStatus = false;    // a working row's text (caption, digits of one width)
        std::optional<QString> cancelHelp;  // the cancel button's help text, when it has one
        std::optional<double> progress;     // the bar under a working row with a known share
        std::optional<QString> failure;     // the red line with "Erneut versuchen"; none for a model
                                            // that waits for its failed engine (its state text says so)
        bool divider = true;
    };

    // What the step reads of the runner, in one piece.
    struct Snapshot {
        bool started = false;
        bool busy = false;
        bool hasWork = false;
        double selectedGB = 0;
        QList<SetupRunner::Item> items;
        // The kinds of work of the occasions that no engine can do here.
        QList<Occasion> withoutEngine;
        // The kinds of work of the saved occasions that an engine does here
        // with a model that does the work (for image reading: one not known
        // to read no images).
        QList<Occasion> withEngine;
        // The kinds of work whose engine is here without such a model, each
        // with what to do about it.
        QList<std::pair<Occasion, QString>> withoutModel;
    };
    using Source = std::function<Snapshot()>;

    // Reads the pieces' setup runner and setup manager.
    explicit DoneStepModel(const WindowPieces &pieces);

    // The runner's state now, or what an installed source gives (tests of the
    // views, which lay out rows of every state).
    Snapshot snapshot() const;
    void setSource(Source source) { m_source = std::move(source); }

    // All the step shows, from one snapshot.
    struct View {
        Header header;
        // "Alle abbrechen": once started, while busy.
        bool showsCancelAll = false;
        // The rows: in the preview, and in the progress once started.
        bool showsRows = false;
        QList<Row> rows;  // empty where no rows are shown
    };
    View view() const;
    static View view(const Snapshot &now);

    // Parts of `view()`, each from a snapshot of its own.
    Layout layout() const;
    Header header() const;
    bool showsCancelAll() const;
    bool showsRows() const;
    QList<Row> rows() const;

    // Stores the occasions that fit this computer's plan when none are stored;
    // true when it stored them.
    bool storeRolesIfNone() const;
    void cancel(const QString &id) const;
    void cancelAll() const;
    void retry(const QString &id) const;

    static Layout layout(bool started, bool hasWork);
    // The failed rows, a model that failed for want of its engine not
    // counted apart from that engine.
    static int failureCount(const QList<SetupRunner::Item> &items);
    // For a failed model row: the failed engine row it waited for (Ollama or
    // LM Studio for text, the catalogue model's own engine for the rest).
    static std::optional<SetupRunner::Item> failedEngineOf(const QList<SetupRunner::Item> &items,
                                                           const SetupRunner::Item &model);
    static Header previewHeader(double selectedGB);
    static Header progressHeader(bool busy, int failures);
    // After the setup: ready only when every kind of work of the occasions has
    // an engine and a model here and nothing failed. Else the header's text
    // for the failures (or what is ready), and one note per matter: each
    // failure with its reason, what is ready, and each kind of work not ready
    // with what to do from here, in the words the window uses for that state
    // everywhere (never for an engine the rows show was chosen and not
    // cancelled: its row says what became of it).
    static Header progressHeader(bool busy, const QList<SetupRunner::Item> &items, const QList<Occasion> &withoutEngine,
                                 const QList<Occasion> &withEngine = {},
                                 const QList<std::pair<Occasion, QString>> &withoutModel = {});
    // One paragraph per failed engine (with the models that waited for it)
    // and per failed model alone, each with its reason, and for Ollama or LM
    // Studio that it can be installed by hand. Empty without failures.
    static QStringList failureNotes(const QList<SetupRunner::Item> &items);
    // Image reading on an engine that holds no model that reads images.
    static QString noImageReaderText(const QString &engineName);
    static QList<Row> rows(const QList<SetupRunner::Item> &items, bool started);
    static QString cancelAllLabel();
    static QString retryLabel();
    // The state text of a model row whose engine failed: "wartet auf Ollama".
    static QString waitsForText(const QString &engineName);

private:
    SetupRunner *m_runner;
    SetupManager *m_manager;
    EngineControl *m_control;
    Source m_source;
};
