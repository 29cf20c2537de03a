#pragma once

#include <QStringList>
#include <QWidget>

// The wishes that go along with the next request, oldest first: nothing
// with fewer than two; else "Bisher gewünscht" and one line per wish,
// marked "•" for the first and "→" for the later ones.
class RecipeHistory : public QWidget {
    Q_OBJECT
public:
    explicit RecipeHistory(const QStringList &entries, QWidget *parent = nullptr);
    // The lines as shown ("• first", "→ second"), empty when nothing shows.
    QStringList shownLines() const { return m_lines; }

private:
    QStringList m_lines;
};
