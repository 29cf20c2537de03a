#pragma once

#include <QPointer>
#include <QWidget>

class QToolButton;

// Keeps a row (a segment bar) on one line where it is wider than its room:
// the row slides sideways between two arrow buttons at its ends, as a tab
// bar's scroll buttons do, which show only while part of the row is hidden.
// Where the row fits it stands whole, without arrows. No scroll bar: the page
// around it never scrolls sideways.
class RowScroller : public QWidget {
    Q_OBJECT
public:
    // Takes `row` as its child; the row keeps its own width (its size hint).
    explicit RowScroller(QWidget *row, QWidget *parent = nullptr);

    QWidget *row() const { return m_row; }
    QToolButton *backButton() const { return m_back; }
    QToolButton *forwardButton() const { return m_forward; }
    // How far the row is slid to the left, in pixels.
    int offset() const { return m_offset; }
    // Whether part of the row is hidden (the arrows show).
    bool slides() const;
    // Slides the row so that `child` (a widget of the row) shows whole, at
    // once or, while the scroller has no place yet, once it has.
    void ensureVisible(const QWidget *child);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void slideToWanted();
    void tint();  // the arrows in the text colour
    void slideBy(int pixels);
    int rowWidth() const;
    int rowHeight() const;
    // The width the row shows in while it slides: between the arrows.
    int windowWidth() const;

    QWidget *m_window = nullptr;  // clips the row
    QWidget *m_row = nullptr;
    QToolButton *m_back = nullptr;
    QToolButton *m_forward = nullptr;
    int m_offset = 0;
    QPointer<const QWidget> m_wanted;  // to be slid into view
};
