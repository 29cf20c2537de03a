#pragma once

#include "core/setup/RecommendationList.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

// The holder of the recommendation list on the main thread: the copy in the
// resources (or the last-resort list), replaced by the cache file in the data
// folder when that is not older, and once per run by the online list when that
// is not older, which is then cached. After the online attempt every
// recommended text model is measured on the model hub.
class Recommendations : public QObject {
    Q_OBJECT
public:
    enum class Source { builtIn, cache, online };

    // Where the list comes from.
    struct Places {
        QString resource;  // the copy in the resources
        QString cache;     // the cache file
        QUrl online;       // the online list
    };

    // The application's places (resources ":/recommendations.json", the data folder's
    // recommendations.json, TESSRO_RECOMMENDATIONS_URL or the project's list).
    static Places defaultPlaces();
    static QUrl defaultOnlineURL();

    // Reads the resource copy and the cache file at once.
    explicit Recommendations(Places places, QObject *parent = nullptr);

    const RecommendationList &list() const { return m_list; }
    Source source() const { return m_source; }
    // Measured download sizes in GB by repository id; only values above 0.
    const QHash<QString, double> &sizes() const { return m_sizes; }
    // The key of the text model the user chose (settings key "setup.textModel").
    std::optional<QString> chosenText() const { return m_chosenText; }
    void setChosenText(const std::optional<QString> &key);
    // Whether this run's online attempt was made (or is under way).
    bool refreshed() const { return m_refreshed; }

    // "Eingebaute Empfehlungsliste vom 05.10.2026", … (where the list came from, and its date).
    QString statusText() const;
    // A model's size: the measured one, else the list's `gb`.
    double sizeOf(const RecommendationList::TextModel &model) const;

    // The first call of a run fetches the online list and measures the sizes,
    // and returns when both are done; every later call returns at once. The
    // work belongs to this holder: a caller that goes away stops nothing.
    QCoro::Task<void> refreshOnce();
    // Stops the attempt under way; a stopped attempt does not count, so the
    // next refreshOnce tries again.
    void cancelRefresh();

signals:
    void changed();
    // The attempt under way ended (done or stopped).
    void refreshFinished();

private:
    QCoro::Task<void> runRefresh(quint64 attempt);
    QCoro::Task<void> measure(QString repo, quint64 attempt, QPointer<QObject> stopper);
    bool isCurrent(quint64 attempt) const { return attempt == m_attempt; }

    Places m_places;
    RecommendationList m_list;
    Source m_source = Source::builtIn;
    QHash<QString, double> m_sizes;
    std::optional<QString> m_chosenText;
    bool m_refreshed = false;
    bool m_running = false;
    quint64 m_attempt = 0;
    QPointer<QObject> m_stopper;  // its destruction aborts the attempt's requests
};
