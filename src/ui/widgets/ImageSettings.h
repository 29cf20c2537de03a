#pragma once

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>

#include "ui/widgets/WindowPieces.h"

class EngineControl;
class JobActions;
class PathField;
class QComboBox;
class QLabel;
class QPushButton;

// The Image page's settings: the occasions serving images, the image model's
// folder, whether it is loaded (with "Freigeben") and when it is released,
// the images' folder with "Ordner öffnen" and "Alle löschen …".
class ImageSettings : public QWidget {
    Q_OBJECT
public:
    // Opens a folder in the file browser.
    using Opener = std::function<void(const QString &folder)>;
    // Asks (title, message, action); true when the user chose the action.
    using Confirm = std::function<bool(const QString &title, const QString &message, const QString &action)>;
    // Stops the image program (the store's FLUX worker and its leftovers).
    using Releaser = std::function<void()>;

    // Works with the pieces' store; the default releaser stops the image
    // program through their engine control.
    ImageSettings(const WindowPieces &pieces, QWidget *parent = nullptr);

    void setOpener(Opener opener) { m_opener = std::move(opener); }
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }
    void setChooser(const std::function<std::optional<QString>(const QString &, bool)> &chooser);

    PathField *modelField() const { return m_model; }
    PathField *outputField() const { return m_output; }
    QPushButton *releaseButton() const { return m_release; }
    QPushButton *deleteAllButton() const { return m_deleteAll; }
    QComboBox *idlePicker() const { return m_idle; }
    QLabel *loadedLabel() const { return m_loaded; }

    // The number of ended jobs: all jobs minus the open ones.
    int endedCount() const;
    void releaseModel();
    void openOutputFolder();
    // Asks, then removes the ended jobs counted when it asked (not one that ended meanwhile).
    void deleteAll();
    void refresh();

private:
    QPointer<JobActions> m_store;
    PathField *m_model = nullptr;
    PathField *m_output = nullptr;
    QLabel *m_loaded = nullptr;
    QPushButton *m_release = nullptr;
    QComboBox *m_idle = nullptr;
    QPushButton *m_deleteAll = nullptr;
    Opener m_opener;
    Confirm m_confirm;
    Releaser m_releaser;
};
