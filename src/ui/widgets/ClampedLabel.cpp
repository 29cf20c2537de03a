#include "ui/widgets/ClampedLabel.h"

#include <QEvent>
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
    setToolTip(text);
    setAccessibleName(text);
    updateGeometry();
    relayout();
}

void ClampedLabel::setSeparator(const QString &separator)
{
    m_separator = separator;
    updateGeometry();
    relayout();
}

QString ClampedLabel::packed(int width) const
{
    if (m_separator.isEmpty())
        return m_text;
    const QFontMetrics metrics(font());
    QStringList out;
    for (const QString &paragraph : m_text.split(u'\n')) {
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
    const QStringList paragraphs = packed(w).split(u'\n');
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
                QString rest = paragraph.mid(line.textStart());
                const bool more = p + 1 < paragraphs.size();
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
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    int widest = 0;
    for (const QString &line : m_text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int w = std::min(widest, 320) + m.left() + m.right();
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
