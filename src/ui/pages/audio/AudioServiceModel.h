#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class JobActions;

// The rules of the section "Audiodienst" of the speech and music settings:
// whether the audio service runs and may be ended now, after how many idle
// minutes it is ended, where speech and music files go, and the buttons that
// open that folder and the service's log.
class AudioServiceModel : public QObject {
    Q_OBJECT
public:
    explicit AudioServiceModel(JobActions *store, QObject *parent = nullptr);

    // 0 ("nie"), 2, 5, 10, 30, 60.
    static const QList<int> &idleChoices();
    // "nie" or "<n> min Ruhe".
    static QString idleChoiceText(int minutes);

    // "läuft" or "aus".
    QString stateText() const;
    bool isRunning() const;
    // "Beenden" is shown while the service runs and enabled exactly when the
    // store would stop it now.
    bool canStop() const;
    void stop();

    // The stored minutes' entry, none when the stored value is not offered
    // (it stays stored); 10 when nothing is stored.
    std::optional<int> chosenIdleMinutes() const;
    void setIdleMinutes(int minutes);

    // The stored "audio.folder" text as the path field shows it.
    QString folderText() const;
    void setFolderText(const QString &path);
    // "Ordner öffnen": the folder speech and music files really go to
    // (trimmed, "~" expanded), created with its parents, then opened.
    void openFolder();
    // "Protokoll": the audio service's log, opened only when it exists.
    void openLog();

signals:
    void changed();

private:
    QPointer<JobActions> m_store;
};
