/*
 * Holds the viewer's zoom arithmetic and the model of which version of an order a viewer window
 * shows. The model keeps the job it was opened for plus an optional stepped-to ID. Every query
 * reads the store again, so the version list, the index and the texts follow the store's present
 * state. The store's jobsChanged is passed on as changed, so the window re-renders.
 */
#include "ui/pages/image/ImageViewerModel.h"

#include "core/service/ImageFormat.h"
#include "core/service/JobSource.h"
#include "core/service/store/Order.h"
#include "ui/widgets/Quote.h"

#include <cmath>

namespace ImageZoom {

double clamp(double magnification) { return std::clamp(magnification, minimum, maximum); }

double zoomedIn(double magnification) { return std::min(magnification * factor, maximum); }

// A step below the floor lands exactly on minimum: 0.06 / 1.25 = 0.048, which gives 0.05.
double zoomedOut(double magnification)
{
    const double smaller = magnification / factor;
    return smaller <= minimum ? minimum : smaller;
}

std::optional<double> fitting(const QSizeF &area, const QSizeF &image)
{
    if (image.width() <= 0 || image.height() <= 0 || area.width() <= 0)
        return std::nullopt;
    // The smaller ratio is the one that lets both sides fit: an 800×600 area and a 1600×900 image
    // give min(0.5, 0.667) = 0.5.
    return clamp(std::min(area.width() / image.width(), area.height() / image.height()));
}

QString percentText(double magnification)
{
    return QString::number(qint64(std::round(magnification * 100))) + QStringLiteral(" %");
}

} // namespace ImageZoom

ImageViewerModel::ImageViewerModel(JobSource *store, const QUuid &initialID, QObject *parent)
    : QObject(parent), m_store(store), m_initialID(initialID)
{
    // Store changes go straight out as changed, so a removed or newly finished version reaches the
    // window without polling.
    if (store)
        connect(store, &JobSource::jobsChanged, this, &ImageViewerModel::changed);
}

std::optional<Job> ImageViewerModel::currentJob() const
{
    if (!m_store)
        return std::nullopt;
    // Until the user steps, m_currentID is empty and the initial job is looked up instead; a job
    // missing from the store gives nullopt.
    return m_store->findJob(m_currentID.value_or(m_initialID));
}

QList<Job> ImageViewerModel::versions(const JobSource &store, const std::optional<Job> &current)
{
    if (!current)
        return {};
    const QUuid family = current->orderID();
    const std::optional<Order> order = Order::make(family, store.familyJobs(family));
    if (!order)
        return {};
    QList<Job> list;
    // Versions in any other state, or without a file, are left out, so stepping jumps over them.
    for (const Job &job : order->versions)
        if (job.state.kind == Job::State::Case::finished && job.fileURL)
            list.append(job);
    return list;
}

QList<Job> ImageViewerModel::versions() const { return m_store ? versions(*m_store, currentJob()) : QList<Job>(); }

std::optional<int> ImageViewerModel::currentIndex() const
{
    const std::optional<Job> current = currentJob();
    if (!current)
        return std::nullopt;
    const QList<Job> list = versions();
    // A current job that is not in the list gives nullopt, which makes both canStepBack and
    // canStepForward false.
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).id == current->id)
            return i;
    return std::nullopt;
}

bool ImageViewerModel::canStepBack() const
{
    const std::optional<int> index = currentIndex();
    return index && *index > 0;
}

bool ImageViewerModel::canStepForward() const
{
    // Without a position there is nowhere to step from.
    const std::optional<int> index = currentIndex();
    return index && *index + 1 < versions().size();
}

void ImageViewerModel::step(int delta)
{
    const std::optional<int> index = currentIndex();
    if (!index)
        return;
    const QList<Job> list = versions();
    const int target = *index + delta;
    if (target < 0 || target >= list.size())
        return;
    // The ID is stored rather than the index, so the shown version stays put when versions are
    // added or removed around it.
    m_currentID = list.at(target).id;
    emit changed();
}

QString ImageViewerModel::title() const
{
    const std::optional<Job> job = currentJob();
    return job ? job->versionLabel() : QString();
}

QString ImageViewerModel::subtitle(const QSize &picture) const
{
    const std::optional<Job> job = currentJob();
    if (!job || !m_store)
        return {};
    const std::optional<Order> order = Order::make(job->orderID(), m_store->familyJobs(job->orderID()));
    // An engine may answer with another size than the one asked for: the file's own counts.
    const QString size = picture.isEmpty() ? ImageFormats::sizeText(job->width, job->height)
                                           : ImageFormats::sizeText(picture.width(), picture.height());
    // The title is the prompt's first line, which may be megabytes: quoted.
    QStringList parts{Quote::inLine(order ? order->title() : job->prompt), size};
    const std::optional<int> index = currentIndex();
    const qsizetype count = versions().size();
    // At index 1 of 5 versions this appends "2 von 5"; a single version gets no counter.
    if (index && count >= 2)
        parts.append(QString::number(*index + 1) + QStringLiteral(" von ") + QString::number(count));
    return parts.join(QStringLiteral(" · "));
}
