/*
 * Formats durations and builds the suggested export file names for order views. durationText
 * prints numbers with fixed, which gives locale-independent digits through to_chars, and then puts
 * a comma for the decimal point. exportFileName takes the title from Order::make over the family's
 * jobs, cuts it by user-perceived characters with firstCharacters, and uses trimBlanks to drop
 * trailing blanks before the ellipsis.
 */
#include "core/service/store/OrderTexts.h"

#include "core/service/store/Order.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <charconv>
#include <cmath>

namespace {

// The text without blanks and tabs at both ends (line breaks stay).
QString trimBlanks(QString text)
{
    auto blank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029); };
    qsizetype start = 0, end = text.size();
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The first `count` user-perceived characters, or none when the text has no more.
std::optional<QString> firstCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() != -1) {
        // The cut is returned only when more text follows: 61 characters give the first 60, and
        // exactly 60 give none, so no ellipsis is added.
        if (++seen == count)
            return finder.position() < text.size() ? std::optional<QString>(text.left(finder.position())) : std::nullopt;
    }
    return std::nullopt;
}

QString fixed(double value, int precision)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    // This fails when the digits don't fit 64 bytes, e.g. for values near 1e70.
    if (result.ec != std::errc())
        return QStringLiteral("–");
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

} // namespace

namespace OrderTexts {

QString durationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("–");
    if (seconds < 60)
        return fixed(seconds, 1).replace(u'.', u',') + QStringLiteral(" s");
    // Example: 125.7 s gives 2 minutes and a rest of 5, padded to "2 min 05 s"; under a minute,
    // 4.2 gives "4,2 s".
    const double minutes = std::floor(seconds / 60);
    const double rest = std::floor(seconds - minutes * 60);
    QString restText = fixed(std::clamp(rest, 0.0, 59.0), 0);
    if (restText.size() < 2)
        restText.prepend(u'0');
    return fixed(minutes, 0) + QStringLiteral(" min ") + restText + QStringLiteral(" s");
}

QString elapsedText(const Job &job, const QDateTime &now)
{
    const std::optional<double> seconds = job.duration(now);
    return seconds ? durationText(*seconds) : QString();
}

QString exportFileName(const Job &job, const QList<Job> &familyJobs)
{
    const std::optional<Order> order = Order::make(job.orderID(), familyJobs);
    QString base = order ? order->title() : job.prompt;
    base.replace(u'/', u'-').replace(u':', u'-').remove(QChar(0));
    base = base.trimmed();
    if (const std::optional<QString> cut = firstCharacters(base, 60))
        base = trimBlanks(*cut) + QStringLiteral("…");
    // Used when nothing is left after trimming, e.g. for an empty title and prompt.
    if (base.isEmpty())
        base = job.effectiveKind() == Job::Kind::image ? QStringLiteral("Bild") : QStringLiteral("Aufnahme");
    QString extension;
    if (job.fileURL)
        extension = QFileInfo(job.fileURL->path()).suffix();
    else
        extension = job.format.value_or(QStringLiteral("png"));
    extension.replace(u'/', u'-').remove(QChar(0));
    // Example: title "Hund", version 2 and file "x.jpg" give "Hund – Version 2.jpg"; a missing
    // version number counts as 1.
    return base + QStringLiteral(" – Version ") + QString::number(job.version.value_or(1)) + u'.' + extension;
}

} // namespace OrderTexts
