#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

// A row of plain segments on a light rounded background; the selected one is
// raised on the control colour. A click reports the segment's key; the bar
// never changes its selection by itself.
class SegmentBar : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString key;
        QString symbol;              // symbol name, or empty
        QString text;
        std::optional<int> dotLevel; // a 7 × 7 dot in the level's colour (0 ok, 1 tight, 2 critical)
        QString badge;               // a count on a capsule, or empty
        QString help;
        int fontPixels = 13;
    };

    class Button : public QAbstractButton {
    public:
        Button(SegmentBar *bar, Segment segment);
        const Segment &segment() const { return m_segment; }
        void setSegment(const Segment &segment);
        bool isSelected() const;
        QSize sizeHint() const override;
        QSize minimumSizeHint() const override { return sizeHint(); }

    protected:
        void paintEvent(QPaintEvent *event) override;

    private:
        QFont segmentFont() const;
        SegmentBar *m_bar;
        Segment m_segment;
    };

    explicit SegmentBar(QWidget *parent = nullptr);

    void setSegments(const QList<Segment> &segments);
    QList<Segment> segments() const;
    void setSelection(const std::optional<QString> &key);
    const std::optional<QString> &selection() const { return m_selection; }
    Button *button(const QString &key) const;

signals:
    void selected(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Button *> m_buttons;
    std::optional<QString> m_selection;
};
