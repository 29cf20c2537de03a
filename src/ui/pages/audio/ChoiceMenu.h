#pragma once

#include "ui/widgets/RecipeMenu.h"

#include <QList>
#include <QString>
#include <QVariant>

// A recipe menu of plain choices under a heading: the face shows a text for
// the current value, the entries are checkable, choosing one reports its value.
class ChoiceMenu : public RecipeMenu {
    Q_OBJECT
public:
    struct Entry {
        QString text;
        QVariant value;
        bool separatorBefore = false;
    };

    ChoiceMenu(const QString &title, bool changed, QWidget *parent = nullptr);

    void setEntries(const QList<Entry> &entries, const QVariant &current, const QString &face);
    QVariant current() const { return m_current; }
    // The entries as shown, the checked one with "✓ " in front.
    QStringList shownItems() const;
    // Chooses the entry with that text as a click would (tests, keyboard).
    bool choose(const QString &text);

signals:
    void chosen(const QVariant &value);

private:
    void rebuild();

    QString m_title;
    QList<Entry> m_entries;
    QVariant m_current;
    bool m_choosing = false;
};
