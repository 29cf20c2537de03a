/*
 * Builds the generator page as one scrolling column of four sections: the result box, the box for
 * reading a string back, the engine and model pickers, and the presets. The widgets hold no state
 * of their own. User input goes straight to GeneratorPageModel setters, and the model's changed
 * signal runs redraw, which rewrites every widget from the model. Because of this one-way loop,
 * the connections use signals that fire only on user action, such as activated. Programmatic
 * updates in redraw therefore do not feed back into the model.
 */
#include "ui/pages/admin/GeneratorPage.h"

#include "core/config/EnginePlatform.h"
#include "core/config/Settings.h"
#include "ui/pages/admin/AdminStyle.h"
#include "ui/widgets/Layouts.h"
#include "ui/pages/admin/FilledBox.h"
#include "ui/pages/admin/RoleDefaults.h"
#include "ui/widgets/CopyButton.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// The model is parented to the page, so it lives as long as the page. The sections are built
// before the changed connection and the first redraw, because redraw dereferences every widget
// pointer the builders set. followQuery comes last, so the model query starts only after the page
// already shows the starting draft.
GeneratorPage::GeneratorPage(EngineControl *control, QWidget *parent)
    : QWidget(parent), m_model(new GeneratorPageModel(control, this))
{
    setObjectName(QStringLiteral("generatorPage"));
    // The builders parent their sections to the layout's parent widget, the column that scrolls,
    // not to the page itself.
    QVBoxLayout *layout = AdminStyle::scrollingColumn(this, 820, 20);
    QWidget *column = layout->parentWidget();

    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(AdminStyle::title(QStringLiteral("Generator"), column));
    titles->addWidget(AdminStyle::label(
        QStringLiteral("Erzeugt den Parameter-String für einen Anlass einer Anwendung. Dort steht als Server Tessro mit "
                       "dem Schlüssel der Anwendung, und bei jedem Anlass dieser String. Bleibt das Feld leer, "
                       "entscheidet Tessro selbst."),
        ViewStyle::Tint::secondary, column));
    layout->addLayout(titles);

    buildResult(layout, column);
    buildChange(layout, column);
    buildWho(layout, column);
    buildPresets(layout, column);
    layout->addStretch(1);

    connect(m_model, &GeneratorPageModel::changed, this, &GeneratorPage::redraw);
    redraw();
    m_model->followQuery();
}

// The result box: the string to enter, the server and the key.
void GeneratorPage::buildResult(QVBoxLayout *layout, QWidget *column)
{
    // The lambda runs at each paint rather than once. The brand colour at 8% alpha is therefore
    // recomputed whenever the palette switches between light and dark.
    auto *result = new FilledBox([](const QPalette &p) { return ViewStyle::withAlpha(ViewStyle::color(p, ViewStyle::Tint::brand), 0.08); }, 12, column);
    auto *rl = new QVBoxLayout(result);
    rl->setContentsMargins(16, 16, 16, 16);
    rl->setSpacing(12);
    auto *head = new QHBoxLayout;
    QLabel *headline = AdminStyle::label(QStringLiteral("Beim Anlass in der Anwendung eintragen"), ViewStyle::Tint::primary, result, 14);
    QFont bold = headline->font();
    bold.setWeight(QFont::DemiBold);
    headline->setFont(bold);
    head->addWidget(headline, 1);
    // The button starts with nothing to copy; redraw sets its text to the produced string after
    // every model change.
    m_copyString = new CopyButton(QString(), QStringLiteral("Kopieren"), result);
    m_copyString->setObjectName(QStringLiteral("copyString"));
    head->addWidget(m_copyString);
    rl->addLayout(head);
    // The inner box uses the Base palette colour, so the string sits on the text background inside
    // the tinted result box.
    auto *stringBox = new FilledBox([](const QPalette &p) { return p.color(QPalette::Base); }, 8, result);
    auto *sl = new QVBoxLayout(stringBox);
    sl->setContentsMargins(12, 12, 12, 12);
    m_produced = new QLabel(stringBox);
    m_produced->setObjectName(QStringLiteral("produced"));
    // Plain text keeps characters such as < or & in the produced string from being read as
    // rich-text markup.
    m_produced->setTextFormat(Qt::PlainText);
    QFont produced = AdminStyle::mono(15);
    produced.setWeight(QFont::Medium);
    m_produced->setFont(produced);
    // Long strings wrap instead of widening the column; the label stays mouse-selectable so part
    // of a string can be copied by hand.
    m_produced->setWordWrap(true);
    m_produced->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sl->addWidget(m_produced);
    rl->addWidget(stringBox);
    rl->addWidget(Layouts::divider(result));
    auto *serverRow = new QHBoxLayout;
    QLabel *serverCaption = AdminStyle::label(QStringLiteral("Server"), ViewStyle::Tint::secondary, result);
    // The server and key captions share this fixed width of 70, so their value columns line up.
    serverCaption->setFixedWidth(70);
    serverRow->addWidget(serverCaption);
    m_server = new QLabel(result);
    m_server->setObjectName(QStringLiteral("server"));
    m_server->setFont(AdminStyle::mono());
    m_server->setTextInteractionFlags(Qt::TextSelectableByMouse);
    serverRow->addWidget(m_server, 1);
    // The server button is filled in redraw with the server address.
    m_copyServer = new CopyButton(QString(), QStringLiteral("Kopieren"), result);
    m_copyServer->setObjectName(QStringLiteral("copyServer"));
    serverRow->addWidget(m_copyServer);
    rl->addLayout(serverRow);
    auto *keyRow = new QHBoxLayout;
    QLabel *keyCaption = AdminStyle::label(QStringLiteral("Schlüssel"), ViewStyle::Tint::secondary, result);
    keyCaption->setFixedWidth(70);
    keyRow->addWidget(keyCaption);
    keyRow->addWidget(AdminStyle::label(QStringLiteral("der der Anwendung (Seite „Anwendungen“)"), ViewStyle::Tint::secondary, result), 1);
    rl->addLayout(keyRow);
    rl->addWidget(AdminStyle::caption(QStringLiteral("Server und Schlüssel einmal je Anwendung, der String je Anlass. Die "
                                                     "Ausweich-KI legt die Anwendung allgemein selbst fest; sie hat mit "
                                                     "Tessro nichts zu tun."),
                                      ViewStyle::Tint::secondary, result));
    layout->addWidget(result);

}

// "Ändern": an existing string read back.
void GeneratorPage::buildChange(QVBoxLayout *layout, QWidget *column)
{
    auto *change = new QGroupBox(QStringLiteral("Ändern"), column);
    auto *cl = new QVBoxLayout(change);
    auto *pasteRow = new QHBoxLayout;
    m_paste = new QLineEdit(change);
    m_paste->setObjectName(QStringLiteral("paste"));
    m_paste->setAccessibleName(QStringLiteral("Vorhandenen String einlesen"));
    m_paste->setPlaceholderText(QStringLiteral("task=text;engine=…;model=…"));
    m_paste->setFont(AdminStyle::mono());
    m_read = new QPushButton(QStringLiteral("Einlesen"), change);
    m_read->setObjectName(QStringLiteral("read"));
    m_read->setAccessibleName(m_read->text());
    pasteRow->addWidget(m_paste, 1);
    pasteRow->addWidget(m_read);
    cl->addLayout(pasteRow);
    // The call returns the warning row and sets m_problem to its label, which the next line names.
    // redraw shows the row only while the model reports a paste problem.
    m_problemRow = AdminStyle::warning(m_problem, change);
    m_problem->setObjectName(QStringLiteral("problem"));
    cl->addWidget(m_problemRow);
    cl->addWidget(AdminStyle::caption(
        QStringLiteral("Den String aus der Anwendung hier einfügen, ändern und den neuen dort einsetzen."), ViewStyle::Tint::secondary,
        change));
    layout->addWidget(change);
    // textChanged also fires for programmatic edits; setPasted ignores equal text, so repeated
    // updates cause no extra redraw.
    connect(m_paste, &QLineEdit::textChanged, m_model, &GeneratorPageModel::setPasted);
    // Enter in the field and the button both parse. The button is enabled only while canParse
    // holds, but returnPressed is not gated by it.
    connect(m_paste, &QLineEdit::returnPressed, m_model, &GeneratorPageModel::parse);
    connect(m_read, &QPushButton::clicked, m_model, &GeneratorPageModel::parse);

}

// "Wer rechnet": occasion, engine and model.
void GeneratorPage::buildWho(QVBoxLayout *layout, QWidget *column)
{
    auto *who = new QGroupBox(QStringLiteral("Wer rechnet"), column);
    auto *wl = new QFormLayout(who);
    m_task = new QComboBox(who);
    m_task->setObjectName(QStringLiteral("task"));
    m_task->setAccessibleName(QStringLiteral("Aufgabe"));
    // Items are added in Occasions::all order with the raw value as data. redraw relies on this
    // order when it finds the current index with indexOf.
    for (const Occasion occasion : Occasions::all())
        m_task->addItem(GeneratorPageModel::taskLabel(occasion), Occasions::rawValue(occasion));
    // activated fires only on user choice, so redraw's setCurrentIndex does not loop back. An item
    // whose data maps to no occasion is ignored.
    connect(m_task, &QComboBox::activated, this, [this](int index) {
        if (const auto occasion = Occasions::fromRaw(m_task->itemData(index).toString()))
            m_model->setTask(*occasion);
    });
    wl->addRow(QStringLiteral("Aufgabe"), m_task);
    // The picker callback forwards the chosen engine id. redraw refills this combo through
    // fillEnginePicker on every change.
    m_engine = AdminStyle::picker("engine", QStringLiteral("Engine"), who,
                                  [this](const QString &id) { m_model->chooseEngine(id); });
    // The placeholder shows when no item is current, for example after startDraft cleared an
    // engine that cannot run here.
    m_engine->setPlaceholderText(EngineKinds::noEngineWord(true));
    wl->addRow(QStringLiteral("Engine"), m_engine);
    m_modelPicker = AdminStyle::picker("model", QStringLiteral("Modell"), who,
                                       [this](const QString &model) { m_model->chooseModel(model); });
    m_modelPicker->setPlaceholderText(QStringLiteral("–"));
    wl->addRow(QStringLiteral("Modell"), m_modelPicker);
    // The status caption stays hidden unless the model has a status line; its tint is set along
    // with its text.
    m_status = AdminStyle::caption(QString(), ViewStyle::Tint::secondary, who);
    m_status->setObjectName(QStringLiteral("status"));
    wl->addRow(m_status);
    // The who caption hides itself in redraw whenever whoComputes returns empty text.
    m_who = AdminStyle::caption(QString(), ViewStyle::Tint::secondary, who);
    m_who->setObjectName(QStringLiteral("who"));
    wl->addRow(m_who);
    AdminStyle::alignFormLabels(wl);
    layout->addWidget(who);

}

// "Voreinstellungen".
void GeneratorPage::buildPresets(QVBoxLayout *layout, QWidget *column)
{
    auto *presets = new QGroupBox(QStringLiteral("Voreinstellungen"), column);
    auto *pl = new QVBoxLayout(presets);
    // A guarded pointer is captured because the RoleDefaults callbacks may run after the model is
    // gone. Then the read returns an empty Role and the write does nothing.
    const QPointer<GeneratorPageModel> model = m_model;
    // The first callback reads the draft and the second writes it through setDraft, which skips an
    // equal role. The third supplies the saved roles from Settings.
    m_presets = new RoleDefaults({[model] { return model ? model->draft() : Role{}; },
                                  [model](const Role &role) {
                                      if (model)
                                          model->setDraft(role);
                                  }},
                                 [] { return Settings::roles(); }, presets);
    pl->addWidget(m_presets);
    layout->addWidget(presets);
}

void GeneratorPage::redraw()
{
    // The draft is copied once so the task index and the model picker below use the same snapshot.
    const Role draft = m_model->draft();
    // The produced string also becomes the label's accessible name and the copy button's text, so
    // all three always match.
    const QString produced = m_model->produced();
    m_produced->setText(produced);
    m_produced->setAccessibleName(produced);
    m_copyString->setText(produced);
    const QString server = GeneratorPageModel::serverAddress();
    m_server->setText(server);
    m_server->setAccessibleName(server);
    m_copyServer->setText(server);
    // These calls read the model's paste state: canParse decides the button, and pasteProblem
    // decides both the warning text and whether its row shows.
    m_read->setEnabled(m_model->canParse());
    m_problem->setText(m_model->pasteProblem().value_or(QString()));
    m_problemRow->setVisible(m_model->pasteProblem().has_value());
    // When the occasion is not in the list, indexOf gives -1 and the combo shows no current item.
    m_task->setCurrentIndex(int(Occasions::all().indexOf(draft.occasion)));
    // Both pickers are refilled on every redraw from the model's current lists and selection; the
    // model picker also gets the draft's model.
    AdminStyle::fillEnginePicker(m_engine, m_model->engineEntries(), m_model->engineSelection());
    AdminStyle::fillModelPicker(m_modelPicker, m_model->modelOptions(), &GeneratorPageModel::modelLabel, draft.model);
    const auto status = m_model->statusLine();
    m_status->setVisible(status.has_value());
    // Text and tone are set only while a status exists; otherwise the hidden label keeps its old
    // values.
    if (status) {
        m_status->setText(status->text);
        ViewStyle::setTint(m_status, status->tone);
    }
    // Visibility follows the text, so an empty answer from whoComputes removes the row instead of
    // leaving a blank line.
    m_who->setText(m_model->whoComputes());
    m_who->setVisible(!m_who->text().isEmpty());
    // The presets section is refreshed last, so it sees the draft already shown above it.
    m_presets->refresh();
}

