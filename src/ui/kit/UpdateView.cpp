/*
 * Builds the update panel once; refresh() then decides at each change of the manager which rows
 * and buttons show and what they say. The constructor wires the controls to the manager: the
 * buttons cancel, install or check, and the checkbox sets automatic checks. refresh() reads the
 * state, the available release, the versions and the last check back into the widgets, then
 * resizes the panel. The manager sits behind a QPointer, so the handlers and refresh() do nothing
 * once it is gone.
 */
#include "ui/kit/UpdateView.h"

#include "core/kit/KitLanguage.h"
#include "core/kit/UpdateManager.h"
#include "ui/kit/KitAppIcon.h"
#include "ui/widgets/Quote.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// Only a font given in points is scaled, since pointSizeF() is -1 for a pixel-sized one; for
// example, 10 pt by 1.35 gives 13.5 pt.
QFont scaled(QFont font, double factor, bool semibold = false)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

QPushButton *button(const char *name, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    // Not auto-default, so Enter presses only the button that refresh() makes the default.
    b->setAutoDefault(false);
    return b;
}

} // namespace

UpdateView::UpdateView(UpdateManager *manager, QWidget *parent) : QWidget(parent), m_manager(manager)
{
    setObjectName(QStringLiteral("updateView"));
    // The inner widths below derive from this: 440 less the two 22-point margins leaves 396 for
    // the notes.
    setFixedWidth(440);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    // The manager must be non-null during construction; its configuration picks the icon here and
    // the brand colour below.
    header->addWidget(new KitAppIcon(manager->configuration().app, 44, this), 0, Qt::AlignVCenter);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(scaled(font(), 1.35, true));
    m_title->setWordWrap(true);
    m_installed = new QLabel(this);
    m_installed->setObjectName(QStringLiteral("installed"));
    m_installed->setFont(scaled(font(), 0.95));
    m_installed->setForegroundRole(QPalette::PlaceholderText);
    lines->addWidget(m_title);
    lines->addWidget(m_installed);
    header->addLayout(lines, 1);
    layout->addLayout(header);

    m_notes = new QTextBrowser(this);
    m_notes->setObjectName(QStringLiteral("notes"));
    // Long release notes scroll inside at most 140 points of height.
    m_notes->setMaximumHeight(140);
    m_notes->setFixedWidth(440 - 44);
    m_notes->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_notes->setFrameShape(QFrame::NoFrame);
    m_notes->document()->setDocumentMargin(10);
    m_notes->setStyleSheet(QStringLiteral("QTextBrowser { background: rgba(128,128,128,20); border-radius: 8px; }"));
    layout->addWidget(m_notes);

    m_progressRow = new QWidget(this);
    auto *progress = new QVBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    m_progressLabel = new QLabel(m_progressRow);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_progress = new QProgressBar(m_progressRow);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setTextVisible(false);
    progress->addWidget(m_progressLabel);
    progress->addWidget(m_progress);
    layout->addWidget(m_progressRow);

    m_failureRow = new QWidget(this);
    auto *failure = new QHBoxLayout(m_failureRow);
    failure->setContentsMargins(0, 0, 0, 0);
    auto *warning = new QLabel(m_failureRow);
    warning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(18, 18));
    m_failure = new QLabel(m_failureRow);
    m_failure->setObjectName(QStringLiteral("failure"));
    m_failure->setWordWrap(true);
    // Takes 26 points off the 396 for the 18-pixel warning icon and the gap beside it.
    m_failure->setFixedWidth(440 - 44 - 26);
    m_failure->setStyleSheet(QStringLiteral("color: #d97706;"));
    m_failure->setFont(scaled(font(), 0.95));
    failure->addWidget(warning, 0, Qt::AlignTop);
    failure->addWidget(m_failure, 1);
    layout->addWidget(m_failureRow);

    m_automatic = new QCheckBox(this);
    m_automatic->setObjectName(QStringLiteral("automatic"));
    m_automatic->setFont(scaled(font(), 0.95));
    connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) {
        // Only a value the manager does not already hold is passed on; refresh() also sets the box
        // with its signals blocked, so a redraw never writes back.
        if (m_manager && m_manager->automaticChecks() != on)
            m_manager->setAutomaticChecks(on);
    });
    layout->addWidget(m_automatic);

    auto *bottom = new QHBoxLayout;
    m_lastCheck = new QLabel(this);
    m_lastCheck->setObjectName(QStringLiteral("lastCheck"));
    m_lastCheck->setFont(scaled(font(), 0.85));
    m_lastCheck->setForegroundRole(QPalette::PlaceholderText);
    bottom->addWidget(m_lastCheck);
    bottom->addStretch(1);
    m_cancel = button("cancel", this);
    m_later = button("later", this);
    m_update = button("update", this);
    m_checkAgain = button("checkAgain", this);
    m_close = button("close", this);
    const QColor brand = KitAppIcon::brandColor(manager->configuration().app, palette());
    m_update->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px 12px; }"
                                           "QPushButton:disabled { background: #9ca3af; }")
                                .arg(brand.name()));
    // The order here is the left-to-right order of the buttons, after the stretch that pushes them
    // to the right edge.
    for (QPushButton *b : {m_cancel, m_later, m_update, m_checkAgain, m_close})
        bottom->addWidget(b);
    layout->addLayout(bottom);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_manager)
            m_manager->cancelDownload();
    });
    // The window it sits in hides and stays.
    connect(m_later, &QPushButton::clicked, this, [this] { window()->hide(); });
    // Close, like Later, only hides the window; the panel and its connections remain.
    connect(m_close, &QPushButton::clicked, this, [this] { window()->hide(); });
    connect(m_update, &QPushButton::clicked, this, [this] {
        if (m_manager)
            m_manager->installUpdate();
    });
    connect(m_checkAgain, &QPushButton::clicked, this, [this] {
        if (m_manager)
            m_manager->check(true);
    });
    // Each change signal runs refresh(); the call after it fills the panel before the first
    // signal.
    connect(manager, &UpdateManager::changed, this, &UpdateView::refresh);
    refresh();
}

void UpdateView::refresh()
{
    if (!m_manager)
        return;
    const UpdateManager &m = *m_manager;
    const auto state = m.state();
    using S = UpdateManager::State;
    const QString product = velmAppDisplayName(m.configuration().app);
    const auto &release = m.available();

    // A found release wins over any state, then up to date, then checking; any other state shows
    // only the product name.
    if (release)
        m_title->setText(product + QLatin1Char(' ') + Quote::inLine(release->versionText(), 40)
                         + kitText(QStringLiteral(" ist da"), QStringLiteral(" is available")));
    else if (state.kind == S::upToDate)
        m_title->setText(product + kitText(QStringLiteral(" ist aktuell"), QStringLiteral(" is up to date")));
    else if (state.kind == S::checking)
        m_title->setText(kitText(QStringLiteral("Suche nach Updates …"), QStringLiteral("Checking for updates …")));
    else
        m_title->setText(product);
    m_installed->setText(kitText(QStringLiteral("Installiert: "), QStringLiteral("Installed: ")) + m.currentVersionText());

    const bool notes = release && !release->notes.isEmpty();
    // The notes are replaced only when their text differs, so a redraw during a download does not
    // reset their scroll position.
    if (notes && m_notes->toPlainText() != release->notes)
        m_notes->setPlainText(release->notes);
    m_notes->setVisible(notes);

    m_progressRow->setVisible(state.kind == S::downloading || state.kind == S::installing);
    if (state.kind == S::downloading) {
        m_progress->setRange(0, 1000);
        // The fraction is mapped onto 0..1000; 0.427 shows as 427, about 43 percent of the bar.
        m_progress->setValue(int(state.fraction * 1000));
        m_progressLabel->setText(kitText(QStringLiteral("Wird geladen …"), QStringLiteral("Downloading …")));
    } else if (state.kind == S::installing) {
        // A range of 0 to 0 turns the bar into a busy indicator, since installing reports no
        // fraction.
        m_progress->setRange(0, 0);
        m_progressLabel->setText(kitText(QStringLiteral("Wird installiert – die App startet gleich neu."),
                                         QStringLiteral("Installing – the app will restart shortly.")));
    }
    // The failure text is set in every state, but its row shows only in the failed state.
    m_failureRow->setVisible(state.kind == S::failed);
    // A feed's or a server's error may be long: a few lines of it keep the window on the screen.
    m_failure->setText(Quote::block(state.text));

    m_automatic->setText(kitText(QStringLiteral("Automatisch nach Updates suchen"),
                                 QStringLiteral("Check for updates automatically")));
    {
        // Blocks toggled while the box is synced, so the handler above does not call back into the
        // manager.
        const QSignalBlocker block(m_automatic);
        m_automatic->setChecked(m.automaticChecks());
    }

    // The text is set only when a last check exists; otherwise the label keeps its old text but is
    // hidden.
    if (m.lastCheck())
        m_lastCheck->setText(kitText(QStringLiteral("Zuletzt geprüft: "), QStringLiteral("Last checked: "))
                             + QLocale().toString(m.lastCheck()->toLocalTime(), QLocale::ShortFormat));
    m_lastCheck->setVisible(m.lastCheck().has_value());

    m_cancel->setText(kitText(QStringLiteral("Abbrechen"), QStringLiteral("Cancel")));
    m_later->setText(kitText(QStringLiteral("Später"), QStringLiteral("Later")));
    m_update->setText(kitText(QStringLiteral("Jetzt aktualisieren"), QStringLiteral("Update now")));
    m_checkAgain->setText(kitText(QStringLiteral("Erneut prüfen"), QStringLiteral("Check again")));
    m_close->setText(kitText(QStringLiteral("Schließen"), QStringLiteral("Close")));

    const bool downloading = state.kind == S::downloading;
    const bool installing = state.kind == S::installing;
    // While downloading, only Cancel shows. A release outside downloading and installing shows
    // Later and Update. No release shows Check again and Close. Installing shows no button.
    const bool offer = !downloading && release && !installing;
    const bool plain = !downloading && !offer && !installing;
    m_cancel->setVisible(downloading);
    m_later->setVisible(offer);
    m_update->setVisible(offer);
    // While checking, Update and Check again stay visible but disabled.
    m_update->setEnabled(state.kind != S::checking);
    m_checkAgain->setVisible(plain);
    m_checkAgain->setEnabled(state.kind != S::checking);
    m_close->setVisible(plain);
    // The default button is Update when a release is offered and Close in the plain case; none is
    // default while downloading or installing.
    m_update->setDefault(offer);
    m_close->setDefault(plain);
    // The width stays 440; the height follows the rows shown.
    adjustSize();
}
