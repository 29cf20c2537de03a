/*
 * Builds the model hub's search and file-list requests, sends them through BoundedGet with a time
 * and size limit, and turns the JSON answers into HubModel entries or a size in GB. search runs
 * searchUrl, then checks the outcome, the status and the JSON in turn before parseResults, so each
 * failure becomes a German SetupError, or Cancelled when the stopper went first. modelSize runs
 * sizeUrl and sizeFromFiles the same way but turns every failure into an empty result. No state is
 * kept between calls, and both requests start from hubAddress.
 */
#include "core/setup/HubSearch.h"

#include "core/engines/control/ModelHub.h"
#include "core/net/BoundedGet.h"
#include "core/platform/JsonForms.h"
#include "core/platform/SetupTools.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

using json = nlohmann::ordered_json;
using SetupTools::SetupError;

namespace HubSearch {

namespace {

// Used for every answer that arrived in the wrong shape: a status other than 200, a body that is
// not an array of objects, and any outcome failureText does not name.
QString notAnswering() { return QStringLiteral("Hugging Face antwortet gerade nicht."); }

// Percent-encodes everything outside the unreserved characters, so "&", "=" and spaces in a term
// cannot split a query item: "a b&c" becomes "a%20b%26c".
QByteArray queryValue(const QString &value) { return QUrl::toPercentEncoding(value); }

// Blanks and tabs at both ends go; line breaks stay.
QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    // A text of only blanks ends with start equal to end and gives an empty string, which
    // searchUrl then leaves out.
    return text.mid(start, end - start);
}

// An internet date-time with fractional seconds and a zone ("2024-05-01T12:00:00.000Z").
// Qt's reader also takes dates without a fraction, so the form is checked first.
std::optional<QDateTime> readDate(const json &value)
{
    // Anything but a JSON string, such as a number, leaves the date empty instead of failing the
    // entry.
    if (!value.is_string())
        return std::nullopt;
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d+(Z|[+-]\\d{2}:\\d{2})$"));
    const QString text = QString::fromStdString(value.get<std::string>());
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // After the form check, Qt can still refuse out-of-range fields such as month 13, which give
    // an invalid date and so nothing.
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Missing keys, floats such as 12.0, strings and null all count as 0, while negative integers pass
// through unchanged.
qint64 readCount(const json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return 0;
    if (it->is_number_unsigned())
        return qint64(std::min<std::uint64_t>(it->get<std::uint64_t>(), std::uint64_t(std::numeric_limits<qint64>::max())));
    return it->get<qint64>();
}

QString failureText(const BoundedGet::Answer &answer)
{
    // search turns the stopped outcome into Cancelled before calling this, so from there only
    // timeouts, failures and other outcomes arrive; the last fall to the general text.
    switch (answer.outcome) {
    case BoundedGet::Answer::Outcome::timedOut:
        return QStringLiteral("Hugging Face antwortet nicht (Zeitüberschreitung).");
    case BoundedGet::Answer::Outcome::failed:
        return QStringLiteral("Hugging Face ist nicht erreichbar: ") + answer.errorText;
    default: return notAnswering();
    }
}

} // namespace

// The raw values go unchanged into the "sort" query item. The final empty return is reached only
// for a value outside the three enumerators.
QString sortRawValue(Sort sort)
{
    switch (sort) {
    case Sort::createdAt: return QStringLiteral("createdAt");
    case Sort::trendingScore: return QStringLiteral("trendingScore");
    case Sort::downloads: return QStringLiteral("downloads");
    }
    return {};
}

// Exact, case-sensitive match against each raw value: "downloads" gives Sort::downloads, while
// "Downloads" or an empty string gives nothing.
std::optional<Sort> sortFromRaw(const QString &raw)
{
    for (Sort sort : allSorts())
        if (sortRawValue(sort) == raw)
            return sort;
    return std::nullopt;
}

const QList<Sort> &allSorts()
{
    static const QList<Sort> sorts{Sort::createdAt, Sort::trendingScore, Sort::downloads};
    return sorts;
}

const QStringList &acceptedTasks()
{
    static const QStringList tasks{QStringLiteral("text-generation"), QStringLiteral("image-text-to-text"),
                                   QStringLiteral("any-to-any")};
    return tasks;
}

QString hubAddress()
{
    QString base = ModelHub::site();
    // Every trailing slash is removed, not just one, so appending "/api/models" or "/" plus an id
    // never produces "//".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QUrl modelPage(const QString &id)
{
    // An id that is not "owner/name" gives an empty QUrl, which callers can test with isValid.
    if (!HubModel::isRepositoryID(id))
        return {};
    return QUrl(hubAddress() + QLatin1Char('/') + HubModel::encodedPath(id), QUrl::StrictMode);
}

QUrl searchUrl(const QString &text, const std::optional<QString> &author, HubModel::Format format, Sort sort, int n)
{
    // Items keep this order in the query. The limit asks for three entries per wanted model
    // because parseResults drops entries with a bad id or another task. n = 10 gives limit=30, and
    // a negative n gives limit=0.
    QList<QPair<QByteArray, QByteArray>> items{
        {"filter", format == HubModel::Format::gguf ? "gguf" : "mlx"},
        {"sort", sortRawValue(sort).toLatin1()},
        {"direction", "-1"},
        {"limit", QByteArray::number(qint64(3) * std::max(n, 0))},
    };
    // These are the fields parseResults reads. The key is percent-encoded below, so each item goes
    // out as expand%5B%5D=<field>.
    for (const char *field : {"createdAt", "downloads", "likes", "pipeline_tag", "cardData", "trendingScore"})
        items.append(qMakePair(QByteArray("expand[]"), QByteArray(field)));
    const QString term = trimBlanks(text);
    if (!term.isEmpty())
        items.append(qMakePair(QByteArray("search"), queryValue(term)));
    if (author && !author->isEmpty())
        items.append(qMakePair(QByteArray("author"), queryValue(*author)));
    QByteArray query;
    // Values are already encoded, by queryValue or because they are plain ASCII words, so only
    // keys are encoded here. "&" goes between items, never before the first.
    for (const auto &[key, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(QString::fromLatin1(key)) + '=' + value;
    }
    // fromEncoded takes the query bytes as already percent-encoded, so they are not encoded a
    // second time.
    return QUrl::fromEncoded(hubAddress().toUtf8() + "/api/models?" + query, QUrl::StrictMode);
}

QList<HubModel> parseResults(const json &answer, HubModel::Format format, int n)
{
    // The whole answer is checked before anything is read. A single non-object entry rejects it,
    // even when n is 0 and nothing would be returned.
    if (!answer.is_array())
        throw SetupError(notAnswering());
    for (const json &entry : answer)
        if (!entry.is_object())
            throw SetupError(notAnswering());
    QList<HubModel> models;
    if (n <= 0)
        return models;
    for (const json &entry : answer) {
        auto id = entry.find("id");
        // Entries without a string id are skipped rather than treated as a broken answer.
        if (entry.empty() || id == entry.end() || !id->is_string())
            continue;
        HubModel model;
        model.id = QString::fromStdString(id->get<std::string>());
        // Only "owner/name" ids may later reach an address or a tool.
        if (!HubModel::isRepositoryID(model.id))
            continue;
        auto tag = entry.find("pipeline_tag");
        // With a string tag, the task must be one of acceptedTasks. Without one, GGUF entries are
        // kept with an empty task and MLX entries are dropped. A tag of "text-to-image" skips the
        // entry in both formats.
        if (tag != entry.end() && tag->is_string()) {
            const QString task = QString::fromStdString(tag->get<std::string>());
            if (!acceptedTasks().contains(task))
                continue;
            model.task = task;
        } else if (format == HubModel::Format::mlx) {
            continue;
        }
        // A present but malformed date sets created to nothing, while an absent key leaves the
        // HubModel default.
        if (auto created = entry.find("createdAt"); created != entry.end())
            model.created = readDate(*created);
        model.downloads = readCount(entry, "downloads");
        model.likes = readCount(entry, "likes");
        // Any JSON number, integer or float, is read as a double. Other types leave the default.
        if (auto trending = entry.find("trendingScore"); trending != entry.end() && trending->is_number())
            model.trending = trending->get<double>();
        // Only a string license inside an object cardData is taken. A list of licenses leaves
        // license at its default.
        if (auto card = entry.find("cardData"); card != entry.end() && card->is_object()) {
            auto license = card->find("license");
            if (license != card->end() && license->is_string())
                model.license = QString::fromStdString(license->get<std::string>());
        }
        model.format = format;
        models.append(model);
        // Stops once n models are kept and looks at no later entries, so the hub's order decides
        // which models are returned.
        if (models.size() >= n)
            break;
    }
    return models;
}

QCoro::Task<QList<HubModel>> search(QString text, std::optional<QString> author, HubModel::Format format, Sort sort,
                                    int n, QObject *stopper)
{
    const BoundedGet::Answer answer =
        co_await BoundedGet::get(searchUrl(text, author, format, sort, n), searchTimeoutMs, maxAnswerBytes, stopper);
    // A stop through stopper is reported as Cancelled before any other outcome counts as a
    // failure.
    if (answer.outcome == BoundedGet::Answer::Outcome::stopped)
        throw SetupTools::Cancelled();
    if (answer.outcome != BoundedGet::Answer::Outcome::answered)
        throw SetupError(failureText(answer));
    // Any status other than 200, including other 2xx codes, counts as the hub not answering.
    if (answer.status != 200)
        throw SetupError(notAnswering());
    const auto doc = JsonForms::parse(answer.body, maxAnswerBytes);
    if (!doc)
        throw SetupError(QStringLiteral("Die Antwort von Hugging Face ist kein lesbares JSON."));
    co_return parseResults(*doc, format, n);
}

QUrl sizeUrl(const QString &id)
{
    // The same repository-id check as modelPage. An invalid QUrl makes modelSize return nothing
    // without sending a request.
    if (!HubModel::isRepositoryID(id))
        return {};
    return QUrl::fromEncoded(hubAddress().toUtf8() + "/api/models/" + HubModel::encodedPath(id).toLatin1()
                                 + "?blobs=true",
                             QUrl::StrictMode);
}

std::optional<double> sizeFromFiles(const json &answer, HubModel::Format format)
{
    if (!answer.is_object())
        return std::nullopt;
    auto siblings = answer.find("siblings");
    if (siblings == answer.end() || !siblings->is_array())
        return std::nullopt;
    struct File {
        QString name;
        double bytes = 0;
    };
    QList<File> files;
    for (const json &sibling : *siblings) {
        // A non-object sibling rejects the whole answer. A sibling without a string name or a
        // numeric size, or with a negative or non-finite size, is only left out.
        if (!sibling.is_object())
            return std::nullopt;
        auto name = sibling.find("rfilename");
        auto size = sibling.find("size");
        if (name == sibling.end() || !name->is_string() || size == sibling.end() || !size->is_number())
            continue;
        const double bytes = size->get<double>();
        if (!std::isfinite(bytes) || bytes < 0)
            continue;
        files.append({QString::fromStdString(name->get<std::string>()), bytes});
    }

    double total = 0;
    // MLX counts every listed file, whatever its kind.
    if (format == HubModel::Format::mlx) {
        for (const File &file : files)
            total += file.bytes;
    } else {
        // The parts of a split model ("-00001-of-00002") form one group.
        static const QRegularExpression part(QStringLiteral("-\\d+-of-\\d+(?=\\.gguf$)"),
                                             QRegularExpression::CaseInsensitiveOption);
        QList<QString> order;
        QHash<QString, double> groups;
        for (const File &file : files) {
            // The ".gguf" ending and the "mmproj" projector check ignore case, but the group key
            // keeps the original case, so "A.gguf" and "a.gguf" form two groups.
            const QString lower = file.name.toLower();
            if (!lower.endsWith(QLatin1String(".gguf")) || lower.contains(QLatin1String("mmproj")))
                continue;
            QString base = file.name;
            // Removing the part marker joins split parts: "m-Q4_K_M-00001-of-00002.gguf" at 3e9
            // bytes and "m-Q4_K_M-00002-of-00002.gguf" at 2e9 bytes both become "m-Q4_K_M.gguf"
            // with 5e9 bytes.
            base.remove(part);
            if (!groups.contains(base))
                order.append(base);
            groups[base] += file.bytes;
        }
        std::optional<double> preferred;
        std::optional<double> smallest;
        // Example: groups "m-Q4_K_M.gguf" at 5e9 bytes and "m-Q2_K.gguf" at 3e9 bytes give 5e9,
        // because any group whose upper-cased name holds "Q4_K_M" wins over a smaller one. Without
        // such a group, the 3e9 group is taken.
        for (const QString &base : order) {
            const double bytes = groups.value(base);
            if (!smallest || bytes < *smallest)
                smallest = bytes;
            if (base.toUpper().contains(QLatin1String("Q4_K_M")) && (!preferred || bytes < *preferred))
                preferred = bytes;
        }
        // A list with no ".gguf" file outside the projectors gives no size.
        if (!smallest)
            return std::nullopt;
        total = preferred.value_or(*smallest);
    }
    // A total of zero, from an empty list or from files of size 0, gives nothing instead of 0 GB.
    if (!(total > 0))
        return std::nullopt;
    // Decimal gigabytes: 5e9 bytes give 5.0.
    return total / 1e9;
}

QCoro::Task<std::optional<double>> modelSize(QString id, HubModel::Format format, QObject *stopper)
{
    const QUrl url = sizeUrl(id);
    if (!url.isValid())
        co_return std::nullopt;
    // Same timeout and size limit as the search. A stop through stopper gives nothing here, not
    // Cancelled.
    const BoundedGet::Answer answer = co_await BoundedGet::get(url, searchTimeoutMs, maxAnswerBytes, stopper);
    // The status is not looked at: an error answer holds no file list.
    if (answer.outcome != BoundedGet::Answer::Outcome::answered)
        co_return std::nullopt;
    const auto doc = JsonForms::parse(answer.body, maxAnswerBytes);
    if (!doc)
        co_return std::nullopt;
    co_return sizeFromFiles(*doc, format);
}

} // namespace HubSearch
