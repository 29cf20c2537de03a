#pragma once

#include <QList>
#include <QString>

// The removals of one operation, in order, every target checked before the
// first one is touched: folders and files go to the Trash; a weight entry is
// deleted after its link target went to the Trash.
struct CatalogModel;

class TrashPlan {
public:
    // What removing a catalogue model's files takes: FLUX weights (the shared
    // decoder and text encoder too with `includingShared`, or when no other
    // FLUX model is complete), an audio model's cache folder, the ACE-Step
    // checkpoints, or Stable Audio's weight entries (the shared text encoder
    // only when the other model is not installed).
    static TrashPlan forCatalogModel(const CatalogModel &model, bool includingShared);

    // Moves what exists at `path` (strictly inside `root`) to the Trash.
    void add(const QString &path, const QString &root);
    // Deletes the entry; when it is a link, its target goes to the Trash first.
    void addEntry(const QString &entry, const QString &root);
    void append(const TrashPlan &other) { m_steps += other.m_steps; }
    bool isEmpty() const { return m_steps.isEmpty(); }

    // Throws the refusal of the first target that may not go to the Trash.
    void check() const;
    // Checks, then carries the removals out in order; the first failure is
    // thrown and the removals after it are not made.
    void carryOut() const;

private:
    struct Step {
        QString path;
        QString root;
        bool deleteEntry = false;  // `path` is an entry to delete; `target` its link target
        QString target;
    };
    QList<Step> m_steps;
};
