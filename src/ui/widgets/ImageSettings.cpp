/*
 * Builds the Image page's settings from two group boxes, a model group shown only where the flux
 * engine can run on this computer and a storage group, and keeps them in step with the job store
 * through refresh. The store is held by a QPointer, so each action checks it first and the form
 * still builds without one. Opening a folder, confirming deletion and releasing the model go
 * through replaceable function members; the constructor installs working defaults for all three,
 * and the setters can swap them.
 */
#include "ui/widgets/ImageSettings.h"

#include "ui/widgets/JobCleanup.h"
#include "ui/widgets/PathField.h"
#include "ui/widgets/RoleSummary.h"
#include "core/engines/EngineProcesses.h"
#include "core/engines/control/EngineControl.h"
#include "core/config/EnginePlatform.h"
#include "core/config/Settings.h"
#include "core/service/JobActions.h"
#include "ui/widgets/DialogFit.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Minutes for the idle release, 0 meaning never; the combo's item indices follow this list's
// order.
const QList<int> kIdleOptions{0, 2, 5, 10, 30, 60};
} // namespace

ImageSettings::ImageSettings(const WindowPieces &pieces, QWidget *parent) : QWidget(parent), m_store(pieces.store)
{
    setObjectName(QStringLiteral("imageSettings"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new RoleSummary(Occasion::image, {Occasion::vision}, this));

    auto *model = new QGroupBox(QStringLiteral("Bildmodell"), this);
    auto *modelForm = new QFormLayout(model);
    m_model = new PathField(QStringLiteral("Modellordner"), Settings::Folder::models, true, model);
    modelForm->addRow(QStringLiteral("Modellordner"), m_model);
    auto *loadedRow = new QWidget(model);
    auto *loadedLayout = new QHBoxLayout(loadedRow);
    loadedLayout->setContentsMargins(0, 0, 0, 0);
    m_loaded = new QLabel(loadedRow);
    m_release = new QPushButton(QStringLiteral("Freigeben"), loadedRow);
    connect(m_release, &QPushButton::clicked, this, &ImageSettings::releaseModel);
    loadedLayout->addWidget(m_loaded);
    loadedLayout->addWidget(m_release);
    loadedLayout->addStretch(1);
    modelForm->addRow(QStringLiteral("Im Speicher"), loadedRow);
    m_idle = new QComboBox(model);
    for (int minutes : kIdleOptions)
        m_idle->addItem(minutes == 0 ? QStringLiteral("nie") : QStringLiteral("%1 min Ruhe").arg(minutes), minutes);
    // A stored value that is no option stays until the user picks one.
    m_idle->setCurrentIndex(int(kIdleOptions.indexOf(Settings::modelIdleUnloadMinutes())));
    // activated fires only on a user's choice, not on setCurrentIndex, so building the form writes
    // nothing to Settings.
    connect(m_idle, &QComboBox::activated, this,
            [](int index) { Settings::setModelIdleUnloadMinutes(kIdleOptions.value(index)); });
    modelForm->addRow(QStringLiteral("Freigeben nach"), m_idle);
    layout->addWidget(model);
    // The image model's folder and memory belong to an image program of this computer; where it cannot run, nothing of it shows.
    model->setVisible(EngineKinds::runsHere(EngineKind::flux));

    auto *storage = new QGroupBox(QStringLiteral("Ablage"), this);
    auto *storageForm = new QFormLayout(storage);
    m_output = new PathField(QStringLiteral("Bilder"), Settings::Folder::images, true, storage);
    storageForm->addRow(QStringLiteral("Bilder"), m_output);
    auto *buttons = new QWidget(storage);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    auto *open = new QPushButton(QStringLiteral("Ordner öffnen"), buttons);
    connect(open, &QPushButton::clicked, this, &ImageSettings::openOutputFolder);
    m_deleteAll = new QPushButton(QStringLiteral("Alle löschen …"), buttons);
    connect(m_deleteAll, &QPushButton::clicked, this, &ImageSettings::deleteAll);
    buttonRow->addWidget(open);
    buttonRow->addWidget(m_deleteAll);
    buttonRow->addStretch(1);
    storageForm->addRow(buttons);
    layout->addWidget(storage);
    layout->addStretch(1);

    m_opener = [](const QString &folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    // Runs a modal dialog; true only when the destructive button was clicked, so Cancel, Escape or
    // closing the box all give false.
    m_confirm = [this](const QString &title, const QString &message, const QString &action) {
        QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::Cancel, this);
        box.setInformativeText(message);
        QPushButton *yes = box.addButton(action, QMessageBox::DestructiveRole);
        DialogFit::keep(&box);
        box.exec();
        return box.clickedButton() == yes;
    };
    // Captures the engine control pointer by value; the local flux engine is stopped first, then
    // the image program's process is asked to end.
    m_releaser = [control = pieces.control] {
        control->stopLocalEngine(EngineKind::flux);
        EngineProcesses::endSoon(EngineProcesses::Program::image);
    };
    // Without a store nothing is connected; refresh then shows "nein" and disables "Alle löschen
    // …".
    if (JobActions *store = pieces.store) {
        connect(store, &JobSource::jobsChanged, this, &ImageSettings::refresh);
        connect(store, &JobActions::isModelLoadedChanged, this, &ImageSettings::refresh);
        connect(store, &JobActions::isWorkingChanged, this, &ImageSettings::refresh);
    }
    // Sets the first state before any store signal arrives.
    refresh();
}

// The same chooser serves both path fields.
void ImageSettings::setChooser(const std::function<std::optional<QString>(const QString &, bool)> &chooser)
{
    m_model->setChooser(chooser);
    m_output->setChooser(chooser);
}

int ImageSettings::endedCount() const
{
    // 12 jobs with 3 open give 9; 0 without a store.
    return m_store ? int(m_store->jobs().size()) - m_store->openJobCount() : 0;
}

void ImageSettings::refresh()
{
    const bool loaded = m_store && m_store->isModelLoaded();
    m_loaded->setText(loaded ? QStringLiteral("ja") : QStringLiteral("nein"));
    m_release->setVisible(loaded);
    // Disabled while a job is computed, the same case releaseModel refuses.
    m_release->setEnabled(!(m_store && m_store->isWorking()));
    // Enabled only when there is at least one ended job.
    m_deleteAll->setEnabled(endedCount() > 0);
}

void ImageSettings::releaseModel()
{
    // Checked again here as well, since releaseModel is public and can run without the button.
    if (!m_store || m_store->isWorking())
        return;  // a job is being computed
    // Released now: a pending release for idleness has nothing left to do.
    m_store->cancelModelIdleTimer();
    if (m_releaser)
        m_releaser();
    // The store is marked unloaded at once, without waiting for the program to end.
    m_store->setModelLoaded(false);
    refresh();
}

void ImageSettings::openOutputFolder()
{
    const QString folder = PathField::expanded(m_output->path());
    // Creates the folder and its parents first, so the opener never gets a missing path.
    QDir().mkpath(folder);
    if (m_opener)
        m_opener(folder);
}

void ImageSettings::deleteAll()
{
    if (!m_store)
        return;
    const QList<QUuid> counted = JobCleanup::endedJobIDs(*m_store);
    if (counted.isEmpty())
        return;
    // The number shown is that of the counted list, the same jobs that get removed.
    const QString title = QStringLiteral("%1 abgeschlossene Aufträge löschen?").arg(counted.size());
    const QString message =
        QStringLiteral("Bilder und Tondateien werden ebenfalls gelöscht. Laufende und wartende Aufträge bleiben.");
    if (!m_confirm || !m_confirm(title, message, QStringLiteral("Aufträge und Dateien löschen")))
        return;
    // The store may have gone while the modal dialog ran its event loop; the QPointer is then
    // null.
    if (m_store)
        JobCleanup::removeEndedJobs(*m_store, counted);
    refresh();
}
