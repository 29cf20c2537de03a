#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One Tessro per data folder, as a desktop application keeps to one instance.
// The running Tessro holds the system's lock (flock) on the file
// "instance.lock" in its data folder for as long as the process lives; the
// kernel lets go of it on any end, a kill -9 included, so a left lock never
// keeps a start out. The descriptor is opened close-on-exec: no program
// Tessro starts ever holds it. A file Tessro may read but not write is
// locked all the same (flock asks for no write access); where the file
// cannot be used at all (a folder, a link, no right to read it) the lock is
// "tessro-<hash of the folder's path>.lock" in $XDG_RUNTIME_DIR, else in the
// temporary folder, as the socket is. The holder answers on a local socket
// (InstanceListener); a launch that finds the lock held asks the holder to
// show its window there and ends.
//
// Made in main before anything writes: a launch that is not the one Tessro
// opens the lock file and the socket and changes neither, nor anything else.
class InstanceLock {
public:
    enum class Outcome {
        held,        // this process holds the lock: it is the one Tessro
        handedOver,  // another Tessro over the folder answered that it shows its window
        unanswered,  // another process holds it (or listens) but gave no answer in time
        refused,     // no lock anywhere and nobody answers: whether one runs cannot be told
    };

    // How long a launch waits for the answer of a holder that listens (the
    // usual case: a running Tessro answers within milliseconds; one still
    // assembling its application answers once its event loop runs; one that
    // is stopped or hangs never does, and the launch says so), and while
    // it holds the lock without listening (still starting, or ending: a
    // Tessro that quits closes its socket first and keeps the lock until its
    // last write; once the lock is free, the launch becomes the one Tessro).
    struct Patience {
        int answerMs = 5000;
        int silentMs = 10000;
    };

    // Takes the lock of `dataFolder` (making the folder and the file on the
    // first start), else hands its holder "show" with `activationToken` (the
    // desktop's token for bringing a window to the front, empty when none).
    InstanceLock(const QString &dataFolder, const QByteArray &activationToken, Patience patience);
    InstanceLock(const QString &dataFolder, const QByteArray &activationToken)
        : InstanceLock(dataFolder, activationToken, Patience{})
    {
    }
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    Outcome outcome() const { return m_outcome; }
    // Whether this process goes on as Tessro.
    bool runs() const { return m_outcome == Outcome::held; }
    // The data folder this lock is of.
    QString dataFolder() const { return m_dataFolder; }
    // Why the lock file in the data folder could not be used (the lock then
    // lies elsewhere, or nowhere: refused), for the log; empty when it could.
    QString problem() const { return m_problem; }
    // The file whose lock this process holds; empty when it holds none.
    QString heldPath() const { return m_outcome == Outcome::held ? m_path : QString(); }

    // The lock file in a data folder.
    static QString lockPath(const QString &dataFolder);
    // Where the lock may lie, in the order every launch tries them: the lock
    // file in the data folder, then "tessro-<hash>.lock" in $XDG_RUNTIME_DIR
    // and in the temporary folder (the hash as for the socket's name).
    static QStringList lockPaths(const QString &dataFolder);
    // Where the holder's socket may lie, in the order the holder tries to
    // listen and a launch tries to reach it: "instance.socket" in the data
    // folder, else (a path too long for a socket's address, or a folder that
    // refuses sockets) "tessro-<hash of the folder's path>.socket" in
    // $XDG_RUNTIME_DIR, then in the temporary folder.
    static QStringList socketPaths(const QString &dataFolder);
    // The longest path a local socket's address holds.
    static constexpr int maxSocketPath = 107;
    // The request a launch sends ("show", a space and the token when there is
    // one, a line feed) and the answer of a holder that took it.
    static QByteArray showRequest(const QByteArray &activationToken);
    static constexpr char shownAnswer[] = "shown\n";

private:
    // Opens the first usable lock file (making it when missing) and tries the
    // lock once: 1 taken, 0 held by another process, -1 no lock file usable
    // anywhere (m_problem says why).
    int tryLock();
    // Opens the lock file at `path`: the descriptor, or -1 with `why` set.
    int openLock(const QString &path, bool inDataFolder, QString &why) const;
    // Sends the request to the first socket that takes it and waits for the
    // answer until `deadlineMs` of the monotonic clock: 1 answered "shown", 0
    // sent without an answer in time (the holder is stopped, hangs, or is
    // still assembling the window), -1 nobody listens (or the listener closed
    // without answering: it quits).
    int handOver(const QByteArray &request, qint64 deadlineMs) const;

    QString m_dataFolder;
    int m_fd = -1;
    Outcome m_outcome = Outcome::refused;
    QString m_problem;
    QString m_path;  // the lock file in use
};
