#pragma once

#include "core/service/Job.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QUuid>
#include <optional>

class JobSource;

// The magnification rules of the viewer: 5 % to 1600 %, steps of 1.25, the
// fit into the visible area, the percentage text.
namespace ImageZoom {

constexpr double minimum = 0.05;
constexpr double maximum = 16.0;
constexpr double factor = 1.25;

enum class Command { zoomIn, zoomOut, fit, actualSize };

double clamp(double magnification);
double zoomedIn(double magnification);
double zoomedOut(double magnification);
// The magnification that shows the whole image in the area (bounds applied);
// none while the area or the image has no size yet.
std::optional<double> fitting(const QSizeF &area, const QSizeF &image);
// "39 %": the whole percentage, halves rounded away from zero.
QString percentText(double magnification);

} // namespace ImageZoom

// What one viewer window shows: the job it was opened for, or the version the
// user stepped to, among the finished versions of the same order.
class ImageViewerModel : public QObject {
    Q_OBJECT
public:
    ImageViewerModel(JobSource *store, const QUuid &initialID, QObject *parent = nullptr);

    QUuid initialID() const { return m_initialID; }
    const std::optional<QUuid> &currentID() const { return m_currentID; }
    std::optional<Job> currentJob() const;
    // The finished versions with a file, of the shown job's order, ascending.
    QList<Job> versions() const;
    std::optional<int> currentIndex() const;
    bool canStepBack() const;
    bool canStepForward() const;
    void step(int delta);

    // "Version N".
    QString title() const;
    // Order title (else prompt) · size · "2 von 5" when there are two or more;
    // the size is the picture's in pixels when given, else the one asked for.
    QString subtitle(const QSize &picture = {}) const;

    static QList<Job> versions(const JobSource &store, const std::optional<Job> &current);

signals:
    void changed();

private:
    QPointer<JobSource> m_store;
    QUuid m_initialID;
    std::optional<QUuid> m_currentID;
};
