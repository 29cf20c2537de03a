// The Image page's widgets offscreen, on a real store in a temporary data
// folder with a fake image service and text model: the form, the order view,
// the chip, pasting and the viewer window; screenshots light and dark.
#include "ImageFixture.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/music/MusicEngines.h"
#include "core/engines/remote/CloudImages.h"
#include "Screenshots.h"
#include "ui/pages/image/ImageOccasion.h"
#include "ui/pages/image/ImageOrderModel.h"
#include "ui/pages/image/ImageOrderView.h"
#include "ui/pages/image/ImageViewerModel.h"
#include "ui/pages/image/ImageViewerWindow.h"
#include "ui/pages/image/NewImageModel.h"
#include "ui/pages/image/NewImageView.h"
#include "ui/pages/image/ZoomableImage.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/ClipboardPasteButton.h"
#include "ui/widgets/EmptyStage.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/ProblemLine.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipeMenu.h"
#include "ui/widgets/RecipeOptions.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeRules.h"
#include "ui/widgets/RecipeTextBox.h"
#include "ui/widgets/ReferencesRow.h"
#include "ui/widgets/Stage.h"
#include "ui/widgets/StageBar.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/VersionList.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include "TestPrograms.h"

namespace tst_imageviews {


namespace {

// The accessible names below a widget.
QStringList accessibleNames(QWidget *root)
{
    QStringList names;
    // A queue taken from the front makes the walk breadth-first, so the root's own name comes
    // first and every descendant follows level by level.
    QList<QAccessibleInterface *> open{QAccessible::queryAccessibleInterface(root)};
    while (!open.isEmpty()) {
        QAccessibleInterface *node = open.takeFirst();
        // queryAccessibleInterface or child() may give null; such a node is skipped, and nothing
        // below it is reached.
        if (!node)
            continue;
        // Empty names are appended too, so callers check with contains() and never with a count.
        names.append(node->text(QAccessible::Name));
        for (int i = 0; i < node->childCount(); ++i)
            open.append(node->child(i));
    }
    return names;
}

// Returns the first action of the menu whose text matches exactly, or nullptr; the callers trigger
// the result directly, so the text must be one the menu offers.
QAction *menuAction(RecipeMenu *menu, const QString &text)
{
    for (QAction *action : menu->menu()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

// Each slot builds its own ImageFixture and page, and waits with QTRY_ for anything the page
// updates by signal or timer.
class TestImageViews : public QObject {
    Q_OBJECT

private slots:
    // Type, pick a count and the chip's model, "Erstellen": the stage waits
    // for the text model, then the page turns to the new order.
    void formCreatesAnOrder()
    {
        ImageFixture f;
        // Set before the page is built, so the form comes up with its options expanded and their
        // summary and rows in reach.
        RecipeRules::setOptionsExpanded(true);
        // The fake text model answers after 150 ms, which leaves time to see the waiting hint
        // before the order view replaces the form.
        f.text->delayMs = 150;
        ImageOccasion page(f.window());
        page.resize(1300, 900);
        page.show();
        NewImageView *form = page.form();
        QVERIFY(form);
        // A first order has nothing to go back to, so there is no "Verwerfen" yet; after compose()
        // below it appears.
        QVERIFY(!form->discardButton()->isVisible());
        // An empty idea keeps "Erstellen" disabled; one typed character is enough to enable it.
        QVERIFY(!form->footer()->primaryButton()->isEnabled());
        // The leading spaces go into the draft verbatim, but the text model later receives
        // "Leuchtturm" without them.
        QTest::keyClicks(form->ideaBox()->field(), QStringLiteral("  Leuchtturm"));
        QCOMPARE(f.workspace.imageDraft().idea, QStringLiteral("  Leuchtturm"));
        QVERIFY(form->footer()->primaryButton()->isEnabled());
        // Picking "3" in the count menu writes 3 into the draft, which becomes three versions of
        // the order below.
        menuAction(form->countMenu(), QStringLiteral("3"))->trigger();
        QCOMPARE(f.workspace.imageDraft().count, 3);
        // The shipped occasion's image program cannot exist here: no model of it, no word about references.
        QCOMPARE(form->options()->summary(), QStringList({"Quadrat", "3 Bilder", "4 Schritte"}));
        QVERIFY(form->referencesRow()->noteLabel()->isHidden());

        // The chip fetches the lists when shown; choosing a model that takes references enables them.
        QTRY_VERIFY(f.choices.image.byEngine().contains(QStringLiteral("wolke")));
        // The lists are loaded, but the draft has no engine chosen yet, so references stay
        // disabled.
        QVERIFY(!form->referencesRow()->addButton()->isEnabled());

        // The occasion follows the service: its model and what it takes show at once, nothing opened.
        QList<Role> roles = Settings::roles();
        for (Role &role : roles)
            if (role.occasion == Occasion::image) {
                role.engine = QStringLiteral("wolke");
                role.model = QStringLiteral("nur-text");
            }
        QVERIFY(Settings::saveRoles(roles));
        // The model name now leads the summary, before the format, count and steps already shown.
        QTRY_COMPARE(form->options()->summary(), QStringList({"nur-text", "Quadrat", "3 Bilder", "4 Schritte"}));
        QCOMPARE(form->referencesRow()->noteLabel()->text(), QStringLiteral("Dieses Modell nimmt keine Vorlagen."));
        // The chip's entries carry a suffix for models that take references.
        QVERIFY(form->chip()->shownItems().contains(QStringLiteral("bild-1  ·  nimmt Vorlagen")));
        // Choosing in the chip writes the engine into the draft, overriding the role's default
        // model for this order only.
        form->chip()->choose(QStringLiteral("wolke"), QStringLiteral("bild-1"));
        QCOMPARE(f.workspace.imageDraft().engine.value_or(QString()), QStringLiteral("wolke"));
        QCOMPARE(form->chip()->text(), QStringLiteral("Wolke · bild-1"));
        QVERIFY(form->referencesRow()->addButton()->isEnabled());
        QCOMPARE(form->referencesRow()->noteLabel()->text(), QStringLiteral("Wie viele, sagt der Dienst nicht."));

        // With the delayed text model the stage first shows the waiting hint and the button stays
        // disabled until the order exists.
        form->footer()->primaryButton()->click();
        QTRY_COMPARE(form->stage()->hint()->text(), QStringLiteral("Der Prompt wird geschrieben – wartet auf das Textmodell …"));
        QVERIFY(!form->footer()->primaryButton()->isEnabled());
        QTRY_VERIFY(page.orderView());
        // Three versions, one per image of the chosen count.
        QCOMPARE(page.orderView()->model()->order().versions.size(), 3);
        // Exactly one description went to the text model, with the idea trimmed.
        QCOMPARE(f.text->descriptions, QStringList({"Leuchtturm"}));
        // The draft's idea is cleared once the order is made.
        QCOMPARE(f.workspace.imageDraft().idea, QString());

        // "Neuer Auftrag": the form again with a fresh draft and "Verwerfen".
        f.workspace.compose(Page::image);
        QTRY_VERIFY(page.form());
        QTRY_VERIFY(page.form()->discardButton()->isVisible());
        QCOMPARE(page.form()->ideaBox()->text(), QString());
        page.form()->discardButton()->click();
        QTRY_VERIFY(page.orderView());
    }

    // The whole road on fakes: the default text role's service writes the
    // prompt, the image service paints, the page shows the finished picture.
    void formToPictureOnFakeServices()
    {
        // The fixture uses CloudImages' remote client here, so image requests go over HTTP to
        // f.service instead of staying in-process.
        ImageFixture f(CloudImages::remoteClient(&MusicEngines::convertAudio));
        // A second fake server plays the text service that writes the prompt.
        FakeEngineServer writer;
        QVERIFY(writer.listen());
        // The chat answer's first choice carries the content "a lighthouse in fog", which becomes
        // the job's prompt.
        writer.setAnswer("POST", "/v1/chat/completions",
                         FakeEngineServer::Answer::json(
                             {{"choices", {{{"message", {{"role", "assistant"}, {"content", "a lighthouse in fog"}}}}}}}));
        // A 32 × 24 magenta PNG encoded in memory; the image service returns it base64 in
        // data[0].b64_json, and the saved file's size is checked at the end.
        QImage painted(32, 24, QImage::Format_RGB32);
        painted.fill(Qt::magenta);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        painted.save(&buffer, "PNG");
        f.service.setAnswer("POST", "/v1/images/generations",
                            FakeEngineServer::Answer::json({{"data", {{{"b64_json", png.toBase64().toStdString()}}}}}));
        // A cloud engine for the text occasion only, reached at the writer's base URL.
        Engine text;
        text.id = QStringLiteral("schreiber");
        text.name = QStringLiteral("Schreiber");
        text.kind = EngineKind::cloud;
        text.baseURL = writer.baseUrl();
        text.occasions = QList<Occasion>{Occasion::text};
        Settings::saveEngines(Settings::engines() + QList<Engine>{text});
        QList<Role> roles = Settings::roles();
        // The "text-generate" role is pointed at that engine with the model "schreib-1", which the
        // request to the writer must name.
        for (Role &role : roles)
            if (role.name == QStringLiteral("text-generate")) {
                role.engine = QStringLiteral("schreiber");
                role.model = QStringLiteral("schreib-1");
            }
        QVERIFY(Settings::saveRoles(roles));
        // The draft already holds idea, engine and model, so the form can submit without typing.
        JobDraft draft;
        draft.idea = QStringLiteral("Leuchtturm im Nebel");
        draft.engine = QStringLiteral("wolke");
        draft.model = QStringLiteral("bild-1");
        f.workspace.setImageDraft(draft);

        WindowPieces pieces = f.window();
        // Replaces the fake text model with the service that follows the roles, so the prompt
        // really travels through the writer server.
        pieces.imageText = ImageTextService::roleService(&f.control);
        ImageOccasion page(pieces);
        page.resize(1300, 900);
        page.show();
        page.form()->footer()->primaryButton()->click();
        QTRY_VERIFY(page.orderView());
        // Real HTTP round trips to two local servers, hence the longer wait for the last job to
        // end.
        QTRY_VERIFY_WITH_TIMEOUT(f.store->jobs().last().state.isEnded(), 15000);
        const Job job = f.store->jobs().last();
        // On failure the job's state message is printed.
        QVERIFY2(job.state.kind == Job::State::Case::finished, qPrintable(job.state.message));
        QTRY_VERIFY(page.orderView()->stage()->findChild<QWidget *>(QStringLiteral("previewImage")));
        QCOMPARE(job.prompt, QStringLiteral("a lighthouse in fog"));
        QCOMPARE(QImage(job.fileURL->toLocalFile()).size(), QSize(32, 24));
        const auto asked = writer.requests();
        // One chat request only: the prompt is written once per order, not once per image.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(QString::fromStdString(asked.first().json().value("model", std::string())), QStringLiteral("schreib-1"));
    }

    // The paste button takes a picture from the clipboard (a click or
    // Strg+V); with only text there, the click beeps and shows the notice.
    void pasteReferences()
    {
        ImageFixture f;
        RecipeRules::setOptionsExpanded(true);
        // The pasted picture is saved under this folder, which the check below relies on; the
        // variable is process-wide and is unset at the end of the test.
        qputenv("XDG_RUNTIME_DIR", f.files.filePath(QStringLiteral("run")).toUtf8());
        QDir().mkpath(f.files.filePath(QStringLiteral("run")));
        // With the models loaded the chip knows that "bild-1" takes references, so the paste
        // button is enabled.
        f.loadModels();
        JobDraft draft;
        draft.engine = QStringLiteral("wolke");
        draft.model = QStringLiteral("bild-1");
        f.workspace.setImageDraft(draft);
        NewImageView form(f.window());
        form.resize(1300, 900);
        form.show();
        // The button watches the clipboard only while shown; hiding the form at the end stops
        // that.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ClipboardPasteButton *paste = form.referencesRow()->pasteButton();
        QVERIFY(paste->isEnabled());
        int beeps = 0;
        // The beep is replaced by a counter, so the test can count beeps without sound.
        paste->setBeep([&] { ++beeps; });

        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // Clipboard holds an image: one click adds one reference, saved as a file under the run
        // folder.
        QApplication::clipboard()->setImage(image);
        paste->click();
        QCOMPARE(f.workspace.imageDraft().references.size(), 1);
        QVERIFY(f.workspace.imageDraft().references.first().toLocalFile().startsWith(f.files.filePath(QStringLiteral("run"))));
        QTRY_COMPARE(form.referencesRow()->thumbnails().size(), 1);

        // The shortcut reaches the form only while its window is active.
        form.activateWindow();
        QTest::keyClick(&form, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.workspace.imageDraft().references.size(), 2);
        // Strg+Shift+V and Strg+Alt+V are not the paste shortcut; the count stays 2.
        QTest::keyClick(&form, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(&form, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(f.workspace.imageDraft().references.size(), 2);
        {
            // While a popup menu is open, Strg+V reaches the popup, not the form, so no reference
            // is added.
            QMenu popup;
            popup.addAction(QStringLiteral("x"));
            popup.popup(QPoint(10, 10));
            QTRY_VERIFY(QApplication::activePopupWidget());
            QTest::keyClick(&form, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(f.workspace.imageDraft().references.size(), 2);
        }

        // With only text on the clipboard the click adds nothing: one beep, nothing() set, still
        // two references.
        QApplication::clipboard()->setText(QStringLiteral("nur Text"));
        paste->click();
        QCOMPARE(beeps, 1);
        QVERIFY(paste->nothing());
        QCOMPARE(f.workspace.imageDraft().references.size(), 2);
        // Each thumbnail has a remove button; the first one drops the first reference.
        form.referencesRow()->removeButtons().first()->click();
        QCOMPARE(f.workspace.imageDraft().references.size(), 1);
        form.hide();
        QVERIFY(!paste->monitoring());
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // An order of three versions: the last one on the stage; picking the
    // first presets the recipe; a wish makes version 4 through the text model.
    void orderViewFollowsUp()
    {
        ImageFixture f;
        RecipeRules::setOptionsExpanded(true);
        // Three versions of one order: versions two and three carry one's id, and basedOn chains 1
        // ← 2 ← 3.
        Job one = f.finishedImage(QStringLiteral("a lighthouse"), 1);
        one.idea = QStringLiteral("Leuchtturm im Morgennebel");
        Job two = f.finishedImage(QStringLiteral("a lighthouse with gulls"), 2, one.id);
        two.wish = QStringLiteral("mit Möwen");
        two.basedOn = one.id;
        two.style = QStringLiteral("Aquarell");
        Job three = f.finishedImage(QStringLiteral("a lighthouse at dusk"), 3, one.id);
        three.wish = QStringLiteral("abends");
        three.basedOn = two.id;
        // Version 3 started 20 s and finished 8 s before the fixture's clock: a 12 s run.
        three.startedAt = f.clock->now().addSecs(-20);
        three.finishedAt = f.clock->now().addSecs(-8);
        f.store->setJobs({one, two, three});
        ImageOccasion page(f.window());
        page.resize(1400, 1000);
        page.show();
        ImageOrderView *view = page.orderView();
        QVERIFY(view);
        QVERIFY(view->stage()->findChild<QWidget *>(QStringLiteral("previewImage")));
        // The newest version presets the recipe, and the next number is one past the highest, 3 +
        // 1 = 4.
        QCOMPARE(view->recipePanel()->captionLabel()->text(), QStringLiteral("aus Version 3"));
        QCOMPARE(view->footer()->primaryButton()->text(), QStringLiteral("Version 4 erzeugen"));
        // No wish typed yet, so nothing to make.
        QVERIFY(!view->footer()->primaryButton()->isEnabled());
        // shootBoth takes the page in light and dark.
        Screenshots::shootBoth(&page, QStringLiteral("image-order"));

        // Selecting version 1 loads its recipe and prompt into the panel.
        view->versionList()->model()->select(one.id);
        QTRY_COMPARE(view->recipePanel()->captionLabel()->text(), QStringLiteral("aus Version 1"));
        QCOMPARE(view->promptBox()->text(), QStringLiteral("a lighthouse"));
        QTest::keyClicks(view->wishBox()->field(), QStringLiteral("ohne Nebel"));
        QVERIFY(view->footer()->primaryButton()->isEnabled());
        // Whatever the fake text model returns becomes the new version's prompt.
        f.text->answer = QStringLiteral("a lighthouse, clear sky");
        view->footer()->primaryButton()->click();
        QTRY_COMPARE(f.store->jobs().size(), 4);
        const Job made = f.store->jobs().last();
        // Based on version 1, the new job still gets number 4, one past the highest of the order.
        QCOMPARE(made.version.value_or(0), 4);
        QCOMPARE(made.prompt, QStringLiteral("a lighthouse, clear sky"));
        QCOMPARE(made.wish.value_or(QString()), QStringLiteral("ohne Nebel"));
        // The page turns to the new version: its caption, an emptied wish box and the pending
        // stage.
        QTRY_COMPARE(view->recipePanel()->captionLabel()->text(), QStringLiteral("aus Version 4"));
        QCOMPARE(view->wishBox()->text(), QString());
        QVERIFY(view->stage()->findChild<QWidget *>(QStringLiteral("pendingStage")));

        // The text model down: the notice, the wish kept.
        view->versionList()->model()->select(three.id);
        QTRY_COMPARE(view->recipePanel()->captionLabel()->text(), QStringLiteral("aus Version 3"));
        // From now on the fake text model fails; the notice is a fixed prefix followed by
        // FakeTextService::failure().
        f.text->fails = true;
        QTest::keyClicks(view->wishBox()->field(), QStringLiteral("bunter"));
        view->footer()->primaryButton()->click();
        QTRY_VERIFY(view->problemLabel()->isVisible());
        QCOMPARE(view->problemLabel()->text(), QStringLiteral("Das Textmodell war nicht erreichbar: ") + FakeTextService::failure());
        // The wish survives the failure and no job is added, so the user can try again.
        QCOMPARE(view->wishBox()->text(), QStringLiteral("bunter"));
        QCOMPARE(f.store->jobs().size(), 4);
    }

    // While a version runs, the stage bar's chip shows the running time the
    // stage shows, ticking with it, never the "0,0 s" of the moment it began.
    void runningTimeTicksInTheBarAsOnTheStage()
    {
        ImageFixture f;
        Job running = f.job(QStringLiteral("a lighthouse"));
        running.engine = QStringLiteral("wolke");
        running.model = QStringLiteral("bild-1");
        running.state = Job::State::running(1, 4);
        // Starts at the fixture's clock, so the elapsed time is exactly what advance() adds.
        running.startedAt = f.clock->now();
        f.store->setJobs({running});
        ImageOccasion page(f.window());
        page.resize(1300, 900);
        page.show();
        ImageOrderView *view = page.orderView();
        QVERIFY(view);
        auto *time = view->stage()->findChild<QLabel *>(QStringLiteral("pendingTime"));
        QVERIFY(time);
        // fullText() is read because the label may show an elided text when clamped.
        const auto chip = [view] { return view->stageBar()->metaChip()->findChild<ClampedLabel *>()->fullText(); };
        // Before the clock moves the chip shows "0,0 s", with the decimal comma.
        QCOMPARE(chip(), QStringLiteral("Wolke · bild-1 · 0,0 s"));
        f.clock->advance(1.9);
        QTRY_COMPARE(time->text(), QStringLiteral("1,9 s"));
        QTRY_COMPARE(chip(), QStringLiteral("Wolke · bild-1 · 1,9 s"));
        // 1.9 + 60 = 61.9 s, shown as "1 min 01 s": whole seconds, padded to two digits.
        f.clock->advance(60);
        QTRY_COMPARE(time->text(), QStringLiteral("1 min 01 s"));
        QTRY_COMPARE(chip(), QStringLiteral("Wolke · bild-1 · 1 min 01 s"));
    }

    // "Version 4 erzeugen" from the keyboard: the new version's recipe takes
    // the keyboard over; no control outside the recipe is left with a focus ring.
    void focusStaysInTheRecipeAfterANewVersion()
    {
        ImageFixture f;
        Job one = f.finishedImage(QStringLiteral("a lighthouse"), 1);
        f.store->setJobs({one});
        QWidget window;
        // A button outside the page, so a focus that escapes the recipe would land somewhere
        // visible.
        auto *row = new QHBoxLayout(&window);
        auto *outside = new QPushButton(QStringLiteral("Auftrag in der Liste"), &window);
        row->addWidget(outside);
        auto *page = new ImageOccasion(f.window(), &window);
        row->addWidget(page, 1);
        window.resize(1500, 900);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ImageOrderView *view = page->orderView();
        QVERIFY(view);
        QTest::keyClicks(view->wishBox()->field(), QStringLiteral("ohne Nebel"));
        QPushButton *primary = view->footer()->primaryButton();
        QCOMPARE(primary->text(), QStringLiteral("Version 2 erzeugen"));
        // TabFocusReason gives the button a keyboard focus ring, as tabbing would; Space then
        // presses it.
        primary->setFocus(Qt::TabFocusReason);
        QVERIFY(primary->hasFocus());
        QTest::keyClick(primary, Qt::Key_Space);
        QTRY_COMPARE(view->recipePanel()->captionLabel()->text(), QStringLiteral("aus Version 2"));
        // Lets focus changes posted by the new version settle before the focus widget is read.
        QCoreApplication::processEvents();
        QWidget *focused = QApplication::focusWidget();
        // On failure the message names the focused widget's class and object name, or "nothing".
        QVERIFY2(focused == view->recipePanel() || view->recipePanel()->isAncestorOf(focused),
                 qPrintable(focused ? focused->metaObject()->className() + (u' ' + focused->objectName())
                                    : QStringLiteral("nothing")));
        QVERIFY(!outside->hasFocus());
    }

    // A click on the picture opens the viewer of that version, once per version.
    void viewerWindow()
    {
        ImageFixture f;
        RecipeRules::setOptionsExpanded(true);
        const Job one = f.finishedImage(QStringLiteral("Baum"), 1);
        Job two = f.finishedImage(QStringLiteral("Baum"), 2, one.id);
        // Version 2 failed, so it counts neither in "2 von 2" nor in the viewer's steps, and Left
        // from 3 lands on 1.
        two.state = Job::State::failed(QStringLiteral("x"));
        Job three = f.finishedImage(QStringLiteral("Baum"), 3, one.id);
        // Version 3 gets a 2048 × 2048 picture, larger than the screen.
        three.fileURL = QUrl::fromLocalFile(f.picture(QStringLiteral("gross.png"), QSize(2048, 2048), Qt::darkGreen));
        f.store->setJobs({one, two, three});
        ImageOccasion page(f.window());
        page.resize(1300, 900);
        page.show();
        QWidget *preview = page.orderView()->stage()->findChild<QWidget *>(QStringLiteral("previewImage"));
        QVERIFY(preview);
        // The stage shows the newest version, so the click opens version 3.
        QTest::mouseClick(preview, Qt::LeftButton);
        ImageViewerWindow *viewer = ImageViewerWindow::find(three.id);
        QVERIFY(viewer);
        // The window's object name is "image-" followed by the version id without braces, in upper
        // case.
        QCOMPARE(viewer->objectName(), QStringLiteral("image-") + three.id.toString(QUuid::WithoutBraces).toUpper());
        // open() for a version that already has a window returns that same window, so there is one
        // per version.
        QCOMPARE(ImageViewerWindow::open(f.store.get(), three.id), viewer);
        // 1000 × 800 at most, within the screen (800 × 600 here).
        const QRect free = viewer->screen()->availableGeometry();
        QVERIFY(viewer->width() <= 1000 && viewer->height() <= 800);
        QVERIFY2(free.contains(viewer->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                       .arg(viewer->frameGeometry().x())
                                                                       .arg(viewer->frameGeometry().y())
                                                                       .arg(viewer->width())
                                                                       .arg(viewer->height())));
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Version 3"));
        // The picture's own size, not the 1024 × 768 the order asked for.
        QCOMPARE(viewer->subtitleLabel()->text(), QStringLiteral("Baum · 2048 × 2048 · 2 von 2"));
        // The first zoom is the fitting scale of 2048 × 2048 into the image widget's size, written
        // as a percentage.
        QTRY_COMPARE(viewer->actualSizeAction()->text(),
                     ImageZoom::percentText(ImageZoom::fitting(QSizeF(viewer->image()->size()), QSizeF(2048, 2048)).value()));
        Screenshots::shootBoth(viewer, QStringLiteral("image-viewer"));

        // Zooming in leaves the fitted state.
        QTest::keyClick(viewer, Qt::Key_Plus, Qt::ControlModifier);
        QVERIFY(!viewer->image()->fitted());
        // Strg+Alt+0 shows the actual size, 100 %; Strg+− then steps it down to 80 %.
        QTest::keyClick(viewer, Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(viewer->actualSizeAction()->text(), QStringLiteral("100 %"));
        QTest::keyClick(viewer, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(viewer->actualSizeAction()->text(), QStringLiteral("80 %"));
        // Strg+0 fits the picture to the window again.
        QTest::keyClick(viewer, Qt::Key_0, Qt::ControlModifier);
        QVERIFY(viewer->image()->fitted());
        QCOMPARE(viewer->previousAction()->toolTip(), QStringLiteral("Vorige Version"));
        QCOMPARE(viewer->zoomOutAction()->toolTip(), QStringLiteral("Verkleinern (Strg+−)"));
        QCOMPARE(viewer->fitAction()->toolTip(), QStringLiteral("Ins Fenster einpassen (Strg+0)"));

        // Left goes to version 1, the first ended version, where "Vorige Version" is disabled;
        // Right returns to 3.
        QTest::keyClick(viewer, Qt::Key_Left);
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Version 1"));
        QVERIFY(!viewer->previousAction()->isEnabled());
        QTest::keyClick(viewer, Qt::Key_Right);
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Version 3"));

        // Copying hands one image to the fake desktop and shows the notice.
        QVERIFY(viewer->copyImage());
        QVERIFY(viewer->copyNotice()->isVisible());
        QCOMPARE(f.desktop->images.size(), 1);
        // A second copy 1 s later; 1.1 s after it copied() is false again.
        f.clock->advance(1);
        QVERIFY(viewer->copyImage());
        f.clock->advance(1.1);
        QVERIFY(!viewer->copied());
        // Reveal passes the version's own file to the desktop.
        viewer->revealAction()->trigger();
        QCOMPARE(f.desktop->revealed, QList<QUrl>({*three.fileURL}));

        // Once the version is deleted the viewer shows its placeholder and hides the toolbar.
        f.store->deleteVersion(three.id);
        QTRY_VERIFY(viewer->placeholder()->isVisible());
        QVERIFY(!viewer->toolbar()->isVisible());
        // QTRY, because the window leaves the lookup only after events are processed.
        viewer->close();
        QTRY_VERIFY(!ImageViewerWindow::find(three.id));
    }

    // Every control is named for assistive technology; screenshots of the form.
    void accessibleNamesAndForm()
    {
        ImageFixture f;
        RecipeRules::setOptionsExpanded(true);
        // A finished order exists, so the form opened by compose() offers "Verwerfen".
        f.store->setJobs({f.finishedImage(QStringLiteral("Baum"), 1)});
        f.workspace.compose(Page::image);
        ImageOccasion page(f.window());
        page.resize(1300, 900);
        page.show();
        QVERIFY(page.form());
        // The idea is set after the page exists and the form shows it, which the screenshot uses.
        JobDraft draft;
        draft.idea = QStringLiteral("Ein Leuchtturm im Morgennebel, Möwen über dem Wasser");
        f.workspace.setImageDraft(draft);
        // Every name must appear somewhere in the page's accessibility tree; the failure message
        // names the missing one.
        const QStringList form = accessibleNames(&page);
        for (const char *name : {"Was soll auf dem Bild zu sehen sein?", "Vorlage …", "Einfügen", "Anlass", "Engine · Modell",
                                    "Stil", "Format", "Anzahl", "Schritte", "Erstellen", "Verwerfen"})
            QVERIFY2(form.contains(QString::fromUtf8(name)), name);
        Screenshots::shootBoth(&page, QStringLiteral("image-form"));

        // Discarding returns to the order view, whose controls are checked the same way.
        page.form()->discardButton()->click();
        QTRY_VERIFY(page.orderView());
        const QStringList order = accessibleNames(&page);
        for (const char *name : {"Was soll anders werden?", "Prompt", "Engine · Modell", "Stil", "Format", "Schritte",
                                    "Startwert", "Vorlage: Version 1", "Version 1 ersetzen",
                                    "Klicken: im eigenen Fenster groß anzeigen, mit Zoom"})
            QVERIFY2(order.contains(QString::fromUtf8(name)), name);
        // The viewer is built directly here, not through open(), only to read its accessible
        // names.
        ImageViewerWindow viewer(f.store.get(), f.store->jobs().first().id);
        const QStringList window = accessibleNames(&viewer);
        for (const char *name : {"Vorige Version", "Nächste Version", "Verkleinern", "Vergrößern", "Einpassen", "Teilen"})
            QVERIFY2(window.contains(QString::fromUtf8(name)), name);
    }
};

// Expands to the test program's main for this class.
TESSRO_TEST_MAIN(TestImageViews)
} // namespace tst_imageviews
#include "tst_imageviews.moc"
