#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/TextPreview.h"

#include <QEvent>
#include <QFontMetricsF>

#include <cmath>
#include <QTextLayout>

ClampedLabel::ClampedLabel(const QString &text, int maxLines, QWidget *parent)
    : QLabel(parent), m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFullText(text);
}

void ClampedLabel::setFullText(const QString &text)
{
    m_text = text;
    const QString shortened = TextPreview::clipped(text, TextPreview::tooltipLimit);
    setToolTip(shortened);
    // A short name; a text cut for it is told whole (as far as a tooltip goes) as the description.
    const QString name = TextPreview::name(text);
    setAccessibleName(name);
    setAccessibleDescription(name == text ? QString() : shortened);
    updateGeometry();
    relayout();
}

void ClampedLabel::setSeparator(const QString &separator)
{
    m_separator = separator;
    updateGeometry();
    relayout();
}

void ClampedLabel::setWidestHint(int pixels)
{
    m_widestHint = std::max(1, pixels);
    updateGeometry();
}

QString ClampedLabel::visiblePart(int width) const
{
    // A line of `width` pixels holds no more characters than it has pixels,
    // so no more than this of a paragraph can show (layouts also ask at
    // widths no screen has); one paragraph more than lines tells whether the
    // text goes on.
    constexpr int widestLine = 2048;
    const qsizetype perParagraph = qsizetype(m_maxLines) * (qsizetype(std::clamp(width, 1, widestLine)) + 1);
    QString out;
    qsizetype from = 0;
    for (int p = 0; p <= m_maxLines && from <= m_text.size(); ++p) {
        qsizetype end = m_text.indexOf(u'\n', from);
        if (end < 0)
            end = m_text.size();
        if (p > 0)
            out += u'\n';
        out += TextPreview::head(QStringView(m_text).sliced(from, end - from), perParagraph);
        from = end + 1;
    }
    return out;
}

QString ClampedLabel::packed(const QString &text, int width) const
{
    if (m_separator.isEmpty())
        return text;
    const QFontMetrics metrics(font());
    QStringList out;
    for (const QString &paragraph : text.split(u'\n')) {
        QString line;
        for (const QString &part : paragraph.split(m_separator)) {
            const QString longer = line.isEmpty() ? part : line + m_separator + part;
            if (line.isEmpty() || metrics.horizontalAdvance(longer) <= width) {
                line = longer;
            } else {
                out.append(line);
                line = part;
            }
        }
        out.append(line);
    }
    return out.join(u'\n');
}

QStringList ClampedLabel::linesFor(int width) const
{
    const QFontMetrics metrics(font());
    const int w = std::max(1, width);
    QStringList lines;
    const QStringList paragraphs = packed(visiblePart(w), w).split(u'\n');
    for (int p = 0; p < paragraphs.size() && lines.size() < m_maxLines; ++p) {
        const QString &paragraph = paragraphs.at(p);
        QTextLayout layout(paragraph, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(w);
            if (lines.size() == m_maxLines - 1) {
                // The last line takes the rest, cut with an ellipsis when it does not fit.
                // No more than w + 1 characters can fill w pixels: the rest is cut there.
                QString rest = TextPreview::head(QStringView(paragraph).sliced(line.textStart()), qsizetype(w) + 1)
                                   .toString();
                const bool cutHere = rest.size() < paragraph.size() - line.textStart();
                const bool more = p + 1 < paragraphs.size() && !cutHere;
                if (more)
                    rest += QStringLiteral(" …");
                lines.append(metrics.elidedText(rest, Qt::ElideRight, w));
                layout.endLayout();
                return lines;
            }
            lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    return lines;
}

int ClampedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int lines = std::max<qsizetype>(1, linesFor(width - m.left() - m.right()).size());
    return lines * QFontMetrics(font()).lineSpacing() + m.top() + m.bottom();
}

QSize ClampedLabel::sizeHint() const
{
    // The exact advance, rounded up: a hint a fraction of a pixel short would
    // end the line with "…" in place of its last characters.
    const QFontMetricsF metrics(font());
    const QMargins m = contentsMargins();
    int widest = 0;
    for (const QString &line : visiblePart(m_widestHint).split(u'\n'))
        widest = std::max(widest, int(std::ceil(metrics.horizontalAdvance(line))) + 1);
    const int w = std::min(widest, m_widestHint) + m.left() + m.right();
    return {w, heightForWidth(w)};
}

QSize ClampedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return {m.left() + m.right() + QFontMetrics(font()).averageCharWidth() * 2,
            QFontMetrics(font()).lineSpacing() + m.top() + m.bottom()};
}

void ClampedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    relayout();
}

void ClampedLabel::setMaxLines(int maxLines)
{
    maxLines = std::max(1, maxLines);
    if (maxLines == m_maxLines)
        return;
    m_maxLines = maxLines;
    updateGeometry();
    relayout();
}

void ClampedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

void ClampedLabel::relayout()
{
    const QMargins m = contentsMargins();
    const QString shown = linesFor(width() - m.left() - m.right()).join(u'\n');
    if (shown != text())
        setText(shown);
}
