/*
 * Derives names, path encodings and format names for hub models, and hashes a model over all the
 * fields that its equality compares.
 */
#include "core/setup/HubModel.h"

#include "core/engines/control/ModelHub.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Empty pieces are skipped, so "/owner//name/" still yields author "owner" and name "name".
QStringList pieces(const QString &id) { return id.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

} // namespace

QString HubModel::name() const
{
    const QStringList parts = pieces(id);
    return parts.isEmpty() ? id : parts.last();
}

QString HubModel::author() const
{
    const QStringList parts = pieces(id);
    return parts.isEmpty() ? QString() : parts.first();
}

bool HubModel::isRepositoryID(const QString &id)
{
    return ModelHub::isRepositoryID(id);
}

QString HubModel::encodedPath(const QString &id)
{
    QStringList encoded;
    // The id is split at every "/" with empty segments kept, so the slashes stay as separators and
    // "/" inside no segment needs encoding.
    for (const QString &segment : id.split(QLatin1Char('/')))
        encoded << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return encoded.join(QLatin1Char('/'));
}

QString HubModel::formatRawValue(Format format)
{
    return format == Format::gguf ? QStringLiteral("gguf") : QStringLiteral("mlx");
}

std::optional<HubModel::Format> HubModel::formatFromRaw(const QString &raw)
{
    if (raw == QLatin1String("mlx"))
        return Format::mlx;
    if (raw == QLatin1String("gguf"))
        return Format::gguf;
    return std::nullopt;
}

const QList<HubModel::Format> &HubModel::allFormats()
{
    static const QList<Format> formats{Format::mlx, Format::gguf};
    return formats;
}

size_t qHash(const HubModel &model, size_t seed)
{
    // Absent fields hash as sentinels: -1 for no creation date and -2 for no size, which keeps an
    // absent size apart from a measured -1.
    return qHashMulti(seed, model.id, int(model.format), model.task.value_or(QString()),
                      model.created ? model.created->toMSecsSinceEpoch() : -1, model.downloads, model.likes,
                      model.trending, model.sizeGB.value_or(-2), model.license.value_or(QString()));
}
