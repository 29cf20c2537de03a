#pragma once

#include "ui/widgets/ClickableLine.h"

class QLabel;
class SymbolView;

// A sortable table header cell: the column's title (primary colour when it
// is the sort column, else secondary) with a chevron 3 after it for the sort
// column (up ascending, down descending); the whole cell takes the click and
// the pointer turns into a pointing hand.
class HeaderCell : public ClickableLine {
    Q_OBJECT
public:
    HeaderCell(const QString &title, const QString &help, bool current, bool ascending, bool alignRight,
               QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    // "Titel", "Titel ↑" or "Titel ↓".
    QString shownText() const;

private:
    QLabel *m_title;
    SymbolView *m_chevron = nullptr;
    bool m_ascending;
};
