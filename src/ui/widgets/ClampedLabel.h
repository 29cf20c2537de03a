#pragma once

#include <QLabel>

// A plain text label of at most `maxLines` lines: it wraps at word breaks
// and ends its last line with "…" when the text needs more; the whole text
// stays its tooltip (up to TextPreview's limit), its first words its
// accessible name (TextPreview::name), the tooltip's text its description
// when the name had to be cut. With a separator set (such as
// " · "), a text made of parts joined by it breaks between whole parts
// first, the separator giving way to the line break.
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClampedLabel(const QString &text, int maxLines, QWidget *parent = nullptr);

    QString fullText() const { return m_text; }
    void setFullText(const QString &text);
    void setSeparator(const QString &separator);
    // The widest the label asks to be (320 pixels unless set): a line that
    // should show whole wherever its row has room asks for more.
    void setWidestHint(int pixels);
    int maxLines() const { return m_maxLines; }
    void setMaxLines(int maxLines);
    // The lines shown at a width.
    QStringList linesFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void relayout();
    // The start of the text that can show at a width (a text may be megabytes long).
    QString visiblePart(int width) const;
    // The text with line breaks in place of the separators where the next part no longer fits.
    QString packed(const QString &text, int width) const;

    QString m_text;
    QString m_separator;
    int m_maxLines;
    int m_widestHint = 320;
};
