/*
 * Turns dates, searches and name order into locale-aware results with ICU and Qt. Each date goes
 * through format: Qt converts it to local wall time, and a per-thread ICU formatter for that
 * locale and skeleton lays out its fields, with an ISO text when that fails. A search compares
 * both texts after ICU case folding between two NFC normalizations.
 */
#include "core/platform/LocaleTexts.h"

#include "core/platform/NaturalOrder.h"

#include <QHash>

#include <memory>
#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/stringoptions.h>
#include <unicode/ustring.h>

namespace {

const UChar *uchars(const QString &text) { return reinterpret_cast<const UChar *>(text.utf16()); }

QString fromUChars(const UChar *text, int32_t length) { return QString(reinterpret_cast<const QChar *>(text), length); }

QByteArray icuLocale(const QLocale &locale)
{
    // The C locale has no data of its own: ICU's root stands in.
    return locale.language() == QLocale::C ? QByteArray("en_US_POSIX") : locale.name().toLatin1();
}

struct FormatDeleter {
    void operator()(UDateFormat *format) const { udat_close(format); }
};
using Format = std::unique_ptr<UDateFormat, FormatDeleter>;

// Formats are expensive to make and views ask for them on every drawing:
// one per locale and pattern and thread, kept for the thread's life.
UDateFormat *cachedFormat(const QByteArray &locale, const QString &skeleton)
{
    // The key joins locale and skeleton, as in "de_DE|ddMMjm". A formatter that failed is stored
    // as null too, so later calls get null without trying again.
    thread_local QHash<QString, std::shared_ptr<UDateFormat>> formats;
    const QString key = QString::fromLatin1(locale) + u'|' + skeleton;
    if (auto found = formats.constFind(key); found != formats.cend())
        return found->get();

    // Every formatter works in UTC, because wallTime hands it the local wall time as if it were
    // UTC.
    static const QString utc = QStringLiteral("UTC");
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat *format = nullptr;
    // "#short" is not a skeleton but a marker for the locale's short time style, with no date
    // part.
    if (skeleton == QLatin1String("#short")) {
        format = udat_open(UDAT_SHORT, UDAT_NONE, locale.constData(), uchars(utc), int32_t(utc.size()), nullptr, 0,
                           &status);
    } else {
        UDateTimePatternGenerator *generator = udatpg_open(locale.constData(), &status);
        UChar pattern[128];
        int32_t length = 0;
        // A pattern longer than the 128-unit buffer makes this call fail, so no formatter is
        // opened.
        if (U_SUCCESS(status))
            length = udatpg_getBestPattern(generator, uchars(skeleton), int32_t(skeleton.size()), pattern, 128, &status);
        if (generator)
            udatpg_close(generator);
        if (U_SUCCESS(status))
            format = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.constData(), uchars(utc), int32_t(utc.size()),
                               pattern, length, &status);
    }
    if (U_FAILURE(status)) {
        if (format)
            udat_close(format);
        format = nullptr;
    }
    formats.insert(key, std::shared_ptr<UDateFormat>(format, [](UDateFormat *f) {
                       if (f)
                           udat_close(f);
                   }));
    return format;
}

// The local wall time as if it were UTC: Qt decides the time zone, ICU only
// lays out the fields.
UDate wallTime(const QDateTime &date)
{
    // Example: 14:30 in Berlin in winter (UTC+1) is 13:30 UTC; rebuilt as 14:30 UTC, it shows as
    // 14:30 on a UTC formatter.
    const QDateTime local = date.toLocalTime();
    return UDate(QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch());
}

QString format(const QDateTime &date, const QString &skeleton, const QLocale &locale)
{
    if (!date.isValid())
        return {};
    UDateFormat *formatter = cachedFormat(icuLocale(locale), skeleton);
    // Without a formatter, and on a failed format below, the text is the local time in ISO 8601
    // form.
    if (!formatter)
        return date.toLocalTime().toString(Qt::ISODate);
    UChar text[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = udat_format(formatter, wallTime(date), text, 256, nullptr, &status);
    if (U_FAILURE(status))
        return date.toLocalTime().toString(Qt::ISODate);
    return fromUChars(text, std::min<int32_t>(length, 256));
}

QString folded(const QString &text, const QLocale &locale)
{
    const QString composed = text.normalized(QString::NormalizationForm_C);
    // For Turkish and Azerbaijani, ICU's Turkic mappings fold "I" to dotless "ı" and "İ" to "i".
    const bool turkic = locale.language() == QLocale::Turkish || locale.language() == QLocale::Azerbaijani;
    const uint32_t options = turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
    // Folding can turn one unit into several ("ß" into "ss"), so the buffer gets three units per
    // input unit plus one.
    QString result(composed.size() * 3 + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(reinterpret_cast<UChar *>(result.data()), int32_t(result.size()),
                                         uchars(composed), int32_t(composed.size()), options, &status);
    if (U_FAILURE(status))
        return locale.toLower(composed);
    result.truncate(length);
    // Folding can leave a letter and its mark apart, so the result is composed again and text and
    // search both end in NFC.
    return result.normalized(QString::NormalizationForm_C);
}

} // namespace

namespace LocaleTexts {

QLocale windowLocale()
{
    // Group separators are left out, so 1234 is written "1234", not "1.234".
    QLocale german(QLocale::German, QLocale::Germany);
    german.setNumberOptions(QLocale::OmitGroupSeparator);
    return german;
}


QString formatSkeleton(const QDateTime &date, const QString &skeleton, const QLocale &locale)
{
    return format(date, skeleton, locale);
}

QString shortTime(const QDateTime &date, const QLocale &locale)
{
    return format(date, QStringLiteral("#short"), locale);
}

QString orderDateText(const QDateTime &date, const QDateTime &now, const QLocale &locale)
{
    // The days are compared in local time: a date at 23:59 yesterday gets its day and month, one
    // at 00:01 today only its time.
    if (date.toLocalTime().date() == now.toLocalTime().date())
        return shortTime(date, locale);
    return formatSkeleton(date, QStringLiteral("ddMMjm"), locale);
}

QString dayMonthText(const QDate &day, const QLocale &locale)
{
    return formatSkeleton(QDateTime(day, QTime(12, 0)), QStringLiteral("dMMMM"), locale);
}

int compareNames(const QString &a, const QString &b)
{
    // Made again only when the user's locale changed.
    thread_local QString name;
    thread_local QCollator collator;
    // The name starts empty, so the first call on each thread always builds the collator.
    if (name != QLocale().name() || name.isEmpty()) {
        name = QLocale().name();
        collator = naturalCollator();
    }
    const int order = collator.compare(a, b);
    // The collator ignores case and can call different texts equal; the test for a == b tells a
    // true 0 apart from such a tie.
    if (order != 0 || a == b)
        return order;
    // Ties fall to UTF-16 units: "A" (0x41) comes before "a" (0x61), so compareNames("A", "a") is
    // -1.
    const int cased = QString::compare(a, b, Qt::CaseSensitive);
    return cased < 0 ? -1 : (cased > 0 ? 1 : 0);
}

bool containsIgnoringCase(const QString &text, const QString &search, const QLocale &locale)
{
    // An empty search is found in every text, including an empty one.
    if (search.isEmpty())
        return true;
    return folded(text, locale).contains(folded(search, locale));
}

} // namespace LocaleTexts
