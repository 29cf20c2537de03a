/*
 * Builds a fixed-size about dialog: a centred column of logo, name, version and a description that
 * depends on which engine kinds run here, above a single close button. open keeps at most one such
 * dialog per window.
 */
#include "ui/app/AboutDialog.h"

#include "core/config/EnginePlatform.h"
#include "ui/widgets/DialogFit.h"
#include "ui/widgets/TessroLogo.h"
#include "ui/widgets/ViewStyle.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("Über Tessro"));
    DialogFit::keep(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 20);
    column->setSpacing(10);
    column->addWidget(new TessroLogo(96, this), 0, Qt::AlignHCenter);
    // Each text becomes a centred, wrapping label that can be selected with the mouse, added to
    // the column in the order of the calls.
    auto centred = [this, column](const QString &text, const QFont &font, ViewStyle::Tint tint) {
        QLabel *label = ViewStyle::label(text, font, tint, this);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(label);
        return label;
    };
    centred(QStringLiteral("Tessro"), ViewStyle::system(20, QFont::Bold), ViewStyle::Tint::primary);
    centred(versionText(), ViewStyle::caption(), ViewStyle::Tint::secondary);
    centred(whatItIs(), ViewStyle::callout(), ViewStyle::Tint::primary)
        ->setMinimumWidth(300);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *close = buttons->button(QDialogButtonBox::Close);
    close->setText(QStringLiteral("Schließen"));
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addSpacing(8);
    column->addWidget(buttons);
    // Fixed at the size the layout asks for once every widget is in, so this has to come last.
    setFixedSize(sizeHint());
}

QString AboutDialog::whatItIs()
{
    // Only when both the image and the audio engine kinds run here does the text say everything
    // happens on this machine.
    if (EngineKinds::runsHere(EngineKind::flux) && EngineKinds::runsHere(EngineKind::mlxAudio))
        return QStringLiteral("KI auf diesem Rechner: Text, Bild, Sprache und Musik für dich und deine Anwendungen.");
    return QStringLiteral("KI für dich und deine Anwendungen: Text und Musik entstehen auf diesem Rechner, Bilder und "
                          "Sprache kommen von einem Dienst oder einem anderen Rechner mit Tessro.");
}

AboutDialog *AboutDialog::open(QWidget *window)
{
    // Only a direct child is found, so a dialog under another window is not reused. A closed
    // dialog is deleted, and the next call makes a new one.
    auto *dialog = window->findChild<AboutDialog *>(QString(), Qt::FindDirectChildrenOnly);
    if (!dialog) {
        dialog = new AboutDialog(window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

QString AboutDialog::versionText()
{
    return QStringLiteral("Version ") + QApplication::applicationVersion();
}
