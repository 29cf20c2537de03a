#pragma once

#include "core/config/Occasion.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

// The setup wizard's runner as the main window sees it: whether the install
// run has started and is busy, and its progress rows. The wizard fills the
// rows; until it does, a row source can be installed (`setRowSource`).
class SetupRunner : public QObject {
    Q_OBJECT
public:
    struct ItemState {
        enum class Case { pending, working, done, failed, cancelled };
        Case kind = Case::pending;
        QString text;                   // working: the step; failed: the message
        std::optional<double> progress; // working only; 0 … 1 when known

        static ItemState pending() { return {}; }
        static ItemState working(const QString &text, std::optional<double> progress = std::nullopt)
        {
            return {Case::working, text, progress};
        }
        static ItemState done() { return {Case::done, {}, {}}; }
        static ItemState failed(const QString &text) { return {Case::failed, text, {}}; }
        static ItemState cancelled() { return {Case::cancelled, {}, {}}; }
        bool isOpen() const { return kind == Case::pending || kind == Case::working; }
        // done 1, working its progress (0 without one), else 0; clamped to 0 … 1, not finite as 0.
        double share() const;
    };

    struct Item {
        QString id;
        QString title;
        QString detail;
        QString size;
        double gb = 0;
        QList<Occasion> occasions;
        ItemState state;
    };

    struct Progress {
        int open = 0;
        double fraction = 0;
    };

    using RowSource = std::function<QList<Item>()>;

    // An extra text model the wizard installs besides the plan's.
    struct ExtraModel {
        QString repo;   // repository id on the model hub
        QString label;
        double gb = 0;  // 0 when the size is not known
        bool operator==(const ExtraModel &) const = default;
    };

    explicit SetupRunner(QObject *parent = nullptr);
    static SetupRunner &shared();

    bool started() const { return m_started; }
    bool busy() const { return m_busy; }
    void setStarted(bool started);
    void setBusy(bool busy);

    // The rows, computed afresh on every read.
    QList<Item> items() const;
    void setItems(const QList<Item> &items);
    void setRowSource(RowSource source);

    // Absent unless started and busy; see the class notes in the source.
    std::optional<Progress> overallProgress() const;
    // Once started: the first row serving the occasion that is pending or working.
    std::optional<Item> pendingItem(Occasion occasion) const;

    // The extra text models the wizard installs, in the order they were picked.
    const QList<ExtraModel> &extras() const { return m_extras; }
    bool hasExtra(const QString &repo) const;
    // Removes every entry with `repo`; with `model`, then appends it.
    void removeExtras(const QString &repo);
    void appendExtra(const ExtraModel &model);

    // Catalogue model ids the wizard installs.
    const QSet<QString> &modelChoice() const { return m_modelChoice; }
    bool isModelChosen(const QString &id) const { return m_modelChoice.contains(id); }
    void setModelChosen(const QString &id, bool chosen);

signals:
    void changed();

private:
    bool m_started = false;
    bool m_busy = false;
    QList<Item> m_items;
    RowSource m_source;
    QList<ExtraModel> m_extras;
    QSet<QString> m_modelChoice;
};
