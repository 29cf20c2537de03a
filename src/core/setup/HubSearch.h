#pragma once

#include "core/setup/HubModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <optional>
#include <qcoro/qcorotask.h>

class QObject;

// The model hub's public API: a search for text models in MLX or GGUF form,
// and a model's size from its list of files. No key, no state. The hub's
// address is https://huggingface.co, or TESSRO_MODEL_HUB.
namespace HubSearch {

enum class Sort { createdAt, trendingScore, downloads };

QString sortRawValue(Sort sort);
std::optional<Sort> sortFromRaw(const QString &raw);
const QList<Sort> &allSorts();

// The pipeline tags a search result may carry.
const QStringList &acceptedTasks();

// Hub answers larger than this count as failed requests.
inline constexpr qint64 maxAnswerBytes = 32 * 1024 * 1024;
inline constexpr int searchTimeoutMs = 15000;

// The hub's address without a trailing "/".
QString hubAddress();
// The model's page on the hub's website; invalid for an id that is not "owner/name".
QUrl modelPage(const QString &id);

// The search request: /api/models with filter, sort, direction, limit (3 × n),
// six expand[] items, then search (trimmed of blanks and tabs, left out when
// empty) and author (left out when absent or empty), in this order.
QUrl searchUrl(const QString &text, const std::optional<QString> &author, HubModel::Format format, Sort sort, int n);
// The models of a search answer's JSON, at most `n`, in the hub's order.
// Throws SetupTools::SetupError "Hugging Face antwortet gerade nicht." when the
// answer is not an array of objects.
QList<HubModel> parseResults(const nlohmann::ordered_json &answer, HubModel::Format format, int n);
// Searches the hub. Throws SetupTools::SetupError with a German text on any
// failure, SetupTools::Cancelled when `stopper` went away first.
QCoro::Task<QList<HubModel>> search(QString text, std::optional<QString> author, HubModel::Format format, Sort sort,
                                    int n, QObject *stopper = nullptr);

// The file list address of a repository (each segment percent-encoded, then
// "?blobs=true"); invalid for an id that is not "owner/name".
QUrl sizeUrl(const QString &id);
// The size in GB (10^9 bytes) of a file list answer, or nothing. MLX: every
// file. GGUF: the smallest group of ".gguf" files (projectors left out) whose
// name holds "Q4_K_M", a split model's parts grouped by their base name;
// else the smallest such file.
std::optional<double> sizeFromFiles(const nlohmann::ordered_json &answer, HubModel::Format format);
// Measures a model on the hub; nothing on any failure or when `stopper` went away.
QCoro::Task<std::optional<double>> modelSize(QString id, HubModel::Format format, QObject *stopper = nullptr);

} // namespace HubSearch
