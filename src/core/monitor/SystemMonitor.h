#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <array>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class FluxWorker;
class QTimer;

// Measures this computer every 2 s: the load of every processor core and
// their mean, the graphics unit where Linux reports it, memory, swap, memory
// pressure and the thermal state. Keeps the last 150 samples (five minutes),
// rates them ok, tight or critical, and every fifth sample asks the local
// engines which models they hold in memory (`occupants`).
//
// Lives on the main thread. `changed` is emitted after every sample and every
// finished occupants refresh, also when nothing differs.
class SystemMonitor : public QObject {
    Q_OBJECT
public:
    enum class Level { ok = 0, tight = 1, critical = 2 };
    // The four thermal states, and unknown where no thermal zone can be read.
    enum class Thermal { nominal, fair, serious, critical, unknown };

    struct Sample {
        QUuid id;
        QDateTime time;
        double gpu = 0;
        double memory = 0;
        double cpu = 0;
    };

    struct Occupant {
        QUuid id;
        QString engine;
        QString name;
        double bytes = 0;
        bool operator==(const Occupant &o) const { return engine == o.engine && name == o.name && bytes == o.bytes; }
    };

    // Every published reading, as one value (the views and the text rules read it).
    struct Readings {
        double gpu = 0;
        double gpuMemory = 0;
        int gpuCores = 0;        // 0: not reported (Linux never reports it)
        bool gpuAvailable = false;  // a source of GPU load was found at the last sample
        double cpu = 0;
        QList<double> cores;
        int performanceCores = 0;
        double memoryUsed = 0;
        double memoryTotal = 0;
        double swapUsed = 0;
        int pressure = 1;
        Thermal thermal = Thermal::nominal;
        QList<Sample> history;
        QList<Occupant> occupants;

        double memoryPercent() const;
        Level memoryLevel() const;
        Level cpuLevel() const;
        // Mean GPU load of the samples at or after now − 60 s; the current load when there is none.
        double recentGPUAverage(const QDateTime &now) const;
        QString gpuWord(const QDateTime &now) const;
    };

    struct Options {
        QString procRoot = QStringLiteral("/proc");
        QString sysRoot = QStringLiteral("/sys");
        std::function<QDateTime()> clock;  // the system clock when empty
        int intervalMs = 2000;
        QString audioServiceURL;  // the audio service's own address when empty
        std::optional<QString> lmsPath;  // EngineControl::lmsPath() when none
        int lmsTimeoutMs = 8000;
        int ollamaTimeoutMs = 2000;
        int audioTimeoutMs = 1000;
        QPointer<FluxWorker> flux;  // the FLUX program's worker, asked for its memory; none: not asked
    };

    static constexpr int historyLength = 150;
    static constexpr qint64 maxAnswerBytes = 1 << 20;

    explicit SystemMonitor(QObject *parent = nullptr);
    explicit SystemMonitor(Options options, QObject *parent = nullptr);
    ~SystemMonitor() override;

    // Starts sampling once: one sample at once, then one every interval.
    void start();
    bool isStarted() const { return m_timer != nullptr; }
    // One measurement (the timer calls it; tests call it directly).
    void sample();

    const Readings &readings() const { return m_readings; }
    QDateTime now() const;

    double gpu() const { return m_readings.gpu; }
    double gpuMemory() const { return m_readings.gpuMemory; }
    int gpuCores() const { return m_readings.gpuCores; }
    bool gpuAvailable() const { return m_readings.gpuAvailable; }
    double cpu() const { return m_readings.cpu; }
    const QList<double> &cores() const { return m_readings.cores; }
    int performanceCores() const { return m_readings.performanceCores; }
    double memoryUsed() const { return m_readings.memoryUsed; }
    double memoryTotal() const { return m_readings.memoryTotal; }
    double swapUsed() const { return m_readings.swapUsed; }
    int pressure() const { return m_readings.pressure; }
    Thermal thermal() const { return m_readings.thermal; }
    const QList<Sample> &history() const { return m_readings.history; }
    const QList<Occupant> &occupants() const { return m_readings.occupants; }
    qint64 tick() const { return m_tick; }

    double memoryPercent() const { return m_readings.memoryPercent(); }
    Level memoryLevel() const { return m_readings.memoryLevel(); }
    Level cpuLevel() const { return m_readings.cpuLevel(); }
    double recentGPUAverage() const { return m_readings.recentGPUAverage(now()); }
    QString gpuWord() const { return m_readings.gpuWord(now()); }

    // A level from its raw value: 0, 1, 2; none for any other number.
    static std::optional<Level> levelFromRaw(int raw);
    // The highest of all the levels given.
    static Level worst(Level a, Level b, Level c, const QList<Level> &more = {});
    static Level thermalLevel(Thermal thermal);
    // The processor's bounds, in percent of load: from `tightLoad` "knapp", from
    // `criticalLoad` "überlastet". The dial and each core's bar name a load by them.
    static constexpr double tightLoad = 70;
    static constexpr double criticalLoad = 90;
    static Level loadLevel(double percent);

    // Whether an occupants refresh is running now (a due refresh is then skipped).
    bool isRefreshing() const { return m_refreshing; }
    // Number of refreshes started so far.
    int refreshCount() const { return m_refreshCount; }
    // The label of each model id of the audio service's "loaded" map, in map order.
    static QStringList audioModelLabels(const QStringList &modelIDs);
    // Gathers the occupants from LM Studio, the Ollama engines, FLUX and the
    // audio service, sorted largest first; never fails.
    static QCoro::Task<QList<Occupant>> gatherOccupants(Options options);

signals:
    void changed();
    void occupantsChanged();

private:
    static QCoro::Task<void> refreshOccupants(QPointer<SystemMonitor> self);
    void readPerformanceCores();
    void sampleGPU();
    void sampleCPU();
    void sampleMemory();
    void sampleThermal();

    Options m_options;
    Readings m_readings;
    QTimer *m_timer = nullptr;
    QList<std::array<quint32, 4>> m_previousTicks;
    qint64 m_tick = 0;
    bool m_refreshing = false;
    int m_refreshCount = 0;
};
