#pragma once

#include "ui/widgets/ViewStyle.h"

#include <QObject>
#include <QString>
#include <functional>

class SetupManager;
struct Hardware;
struct RecommendationList;
struct SetupPlan;

// The Mac step without its widgets: the three hardware rows with their
// verdicts, and the name field's rule (what is stored, when the server
// restarts, when the field shows its error).
class MacStepModel : public QObject {
    Q_OBJECT
public:
    struct Verdict {
        QString text;
        ViewStyle::Tint tint = ViewStyle::Tint::green;
        bool operator==(const Verdict &) const = default;
    };
    struct HardwareRow {
        QString symbol;
        QString title;
        QString subtitle;
        Verdict verdict;
    };
    enum class NameOutcome { empty, unchanged, tooLong, stored };

    // `restart` restarts the HTTP server (the service host's startServer).
    explicit MacStepModel(std::function<void()> restart, QObject *parent = nullptr);

    // ---- hardware rows ----
    static Verdict memoryVerdict(qint64 memoryGB);
    static Verdict diskVerdict(qint64 freeDiskGB, double neededGB);
    // The disk row's subtitle, the need rounded as printf's "%.0f" does (StepFormat::wholeNumber).
    static QString diskSubtitle(double neededGB);
    static QString memorySubtitle(qint64 usableGB, const QString &note);
    // What the recommended models need on disk: the plan's text model and the extras.
    static double neededGB(double textModelGB, const QList<double> &extraSizes);
    // The same for the manager's current plan, without models of engines that cannot run here.
    static double neededGB(const SetupManager &setup);
    // The memory row's note: the plan's, or the text model's own where pictures cannot be made
    // here; the warning that text and music together are tight wherever music is made here.
    static QString memoryNote(const SetupPlan &plan, const RecommendationList &list, bool picturesHere, bool musicHere);
    // The list's note of the plan's text model; empty when the list lacks it.
    static QString modelNote(const SetupPlan &plan, const RecommendationList &list);
    // chip, memory and disk, from the figures and the need.
    static QList<HardwareRow> rows(const Hardware &hardware, const QString &note, double neededGB);
    // The same from the manager's figures and plan.
    static QList<HardwareRow> rows(const SetupManager &setup);

    // ---- the name ----
    // Control characters as blanks, then blanks and tabs trimmed from both ends.
    static QString cleanName(const QString &typed);
    // More than 63 bytes of UTF-8: no network service name can carry it.
    static bool isTooLong(const QString &cleaned);
    static QString tooLongMessage();

    // The field's text changed (or was submitted): stores a new name and
    // restarts the server once for it.
    NameOutcome commitName(const QString &typed);
    // The error line under the field; empty while the name is fine.
    QString error() const { return m_error; }

signals:
    void errorChanged();

private:
    void setError(const QString &error);

    std::function<void()> m_restart;
    QString m_error;
};
