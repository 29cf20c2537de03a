/*
 * Builds and refreshes the "Dienst" admin page as one scrolling column of seven sections: header,
 * status card with port, start options, addresses, the tiles of what runs behind the service,
 * usage examples, and the folded shared key. Widgets send edits to the ServicePageModel the page
 * owns, and the model's changed signal runs redraw, which reads every shown value back from the
 * model. While redraw runs, m_drawing is set, so checkbox toggles that redraw itself causes are
 * not written back. Pills and tiles are rebuilt only when their shape changes; otherwise the
 * existing widgets are updated in place.
 */
#include "ui/pages/admin/ServicePage.h"

#include "ui/widgets/ButtonGaps.h"
#include "ui/widgets/RowScroller.h"
#include "ui/widgets/SegmentBar.h"
#include "ui/widgets/Symbols.h"
#include "ui/pages/admin/AdminStyle.h"
#include "ui/pages/admin/FilledBox.h"
#include "ui/pages/admin/TintDot.h"
#include "ui/widgets/CardBackground.h"
#include "ui/widgets/FlowLayout.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The status card: the status colour at 9 % with a 1-point line at 25 %, radius 14.
class StatusCard : public QWidget {
public:
    using QWidget::QWidget;
    // Stores the tone and schedules a repaint; the colour is looked up in the palette at paint
    // time, so a palette change only needs a repaint.
    void setTone(ViewStyle::Tint tone)
    {
        m_tone = tone;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = ViewStyle::color(palette(), m_tone);
        p.setPen(QPen(ViewStyle::withAlpha(color, 0.25), 1));
        p.setBrush(ViewStyle::withAlpha(color, 0.09));
        // Inset by half a point so the 1-point pen lies on whole pixels inside the widget rather
        // than being cut at its edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    // Gray until redraw sets the tone from the model's status look.
    ViewStyle::Tint m_tone = ViewStyle::Tint::gray;
};

// The 44 × 44 circle in the status colour with the white symbol.
class StatusBadge : public QWidget {
public:
    // The fixed square size keeps the ellipse drawn over rect() a true circle.
    explicit StatusBadge(QWidget *parent) : QWidget(parent) { setFixedSize(44, 44); }
    void set(ViewStyle::Tint tone, const QString &symbol)
    {
        m_tone = tone;
        m_symbol = symbol;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ViewStyle::color(palette(), m_tone));
        p.drawEllipse(rect());
        const QPixmap pm = Symbols::pixmap(m_symbol, 20, Qt::white, devicePixelRatioF());
        // Centres the 20-point symbol: (44 − 20) / 2 = 12 points in from each edge; the pixmap
        // carries the device ratio, so it is drawn at 20 logical points.
        p.drawPixmap(QPointF((width() - 20) / 2.0, (height() - 20) / 2.0), pm);
    }

private:
    ViewStyle::Tint m_tone = ViewStyle::Tint::gray;
    QString m_symbol;
};

// The pill's copy symbol in the smaller caption size, drawn 6 points after
// the text: the icon carries the gap on its side towards the text.
QIcon pillSymbol(bool copied, const QPalette &palette, qreal ratio)
{
    // The padded pixmap is side + gap = 16 × 10 points, which matches the icon size the pills set,
    // so the icon is never scaled.
    constexpr int side = 10;
    constexpr int gap = 6;
    const QColor tint = ViewStyle::color(palette, copied ? ViewStyle::Tint::green : ViewStyle::Tint::secondary);
    const QPixmap symbol = Symbols::pixmap(copied ? QStringLiteral("check-lg") : QStringLiteral("files"), side, tint, ratio);
    // Sized in device pixels, then tagged with the ratio: at ratio 2 it is 32 × 20 pixels, shown
    // as 16 × 10 points.
    QPixmap padded(QSize(side + gap, side) * ratio);
    padded.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, so it is cleared first; the left 6 points stay
    // transparent and form the gap.
    padded.fill(Qt::transparent);
    QPainter p(&padded);
    p.drawPixmap(QPointF(gap, 0), symbol);
    // Painting is finished before the pixmap is wrapped in the icon.
    p.end();
    return QIcon(padded);
}

// Adds an empty section widget to the page and returns its margin-free layout with 8-point
// spacing; buildBehind reaches the section widget through the layout's parentWidget to hide the
// whole section at once.
QVBoxLayout *sectionLayout(QVBoxLayout *page, QWidget *parent)
{
    auto *section = new QWidget(parent);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    page->addWidget(section);
    return layout;
}

} // namespace

ServicePage::ServicePage(const WindowPieces &pieces, QWidget *parent)
    : QWidget(parent), m_model(new ServicePageModel(pieces, this))
{
    setObjectName(QStringLiteral("servicePage"));
    setAccessibleName(QStringLiteral("Dienst"));
    QVBoxLayout *page = AdminStyle::scrollingColumn(this, 1040, 22);
    // The widget holding the page layout parents every section's widgets.
    QWidget *column = page->parentWidget();
    // Sections are added in page order, since each build step appends to the same column.
    buildHeader(page, column);
    buildStatusCard(page, column);
    buildStart(page, column);
    buildAddresses(page, column);
    buildBehind(page, column);
    buildUsage(page, column);
    buildSharedKey(page, column);
    page->addStretch(1);

    // Connected only after every widget exists, because redraw touches them all; the direct call
    // then fills them for the first time.
    connect(m_model, &ServicePageModel::changed, this, &ServicePage::redraw);
    redraw();
}

// 1. "Dienst" and what the page is about.
void ServicePage::buildHeader(QVBoxLayout *page, QWidget *column)
{
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(AdminStyle::title(QStringLiteral("Dienst"), column));
    titles->addWidget(AdminStyle::label(QStringLiteral("Wie andere Anwendungen Tessro erreichen – und was dahinter läuft."),
                                        ViewStyle::Tint::secondary, column));
    page->addLayout(titles);
}

// 2. The status card with the port and "Neu starten".
void ServicePage::buildStatusCard(QVBoxLayout *page, QWidget *column)
{
    auto *card = new StatusCard(column);
    // redraw casts m_card back to StatusCard to set its tone, so it must stay the StatusCard made
    // here.
    m_card = card;
    m_card->setObjectName(QStringLiteral("statusCard"));
    auto *cl = new QHBoxLayout(card);
    cl->setContentsMargins(22, 18, 22, 18);
    cl->setSpacing(18);
    auto *badge = new StatusBadge(card);
    badge->setObjectName(QStringLiteral("statusBadge"));
    m_badge = badge;
    cl->addWidget(badge);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_statusTitle = AdminStyle::label(QString(), ViewStyle::Tint::primary, card, 18);
    m_statusTitle->setObjectName(QStringLiteral("statusTitle"));
    QFont bold = m_statusTitle->font();
    bold.setWeight(QFont::Bold);
    m_statusTitle->setFont(bold);
    m_statusSubtitle = AdminStyle::label(QString(), ViewStyle::Tint::secondary, card, 13);
    m_statusSubtitle->setObjectName(QStringLiteral("statusSubtitle"));
    texts->addWidget(m_statusTitle);
    texts->addWidget(m_statusSubtitle);
    cl->addLayout(texts, 1);
    auto *portLabel = new QLabel(QStringLiteral("Port"), card);
    m_port = new QLineEdit(card);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setAccessibleName(QStringLiteral("Port"));
    m_port->setFont(AdminStyle::mono());
    m_port->setFixedWidth(72);
    // Ties the label to the field, so the field's name comes from its label.
    portLabel->setBuddy(m_port);
    m_restart = new QPushButton(QStringLiteral("Neu starten"), card);
    m_restart->setObjectName(QStringLiteral("restart"));
    m_restart->setAccessibleName(m_restart->text());
    cl->addWidget(portLabel);
    cl->addWidget(m_port);
    cl->addWidget(m_restart);
    page->addWidget(card);
    // Typing only updates the model's port text; Return or "Neu starten" applies it, so the port
    // does not change on every keystroke.
    connect(m_port, &QLineEdit::textEdited, m_model, &ServicePageModel::setPortText);
    connect(m_port, &QLineEdit::returnPressed, m_model, &ServicePageModel::applyPort);
    connect(m_restart, &QPushButton::clicked, m_model, &ServicePageModel::applyPort);
}

// 3. Start at login, open the window at launch.
void ServicePage::buildStart(QVBoxLayout *page, QWidget *column)
{
    QVBoxLayout *start = sectionLayout(page, column);
    start->addWidget(AdminStyle::heading(QStringLiteral("Start"), column));
    m_login = new QCheckBox(QStringLiteral("Beim Anmelden starten"), column);
    m_login->setObjectName(QStringLiteral("login"));
    m_login->setAccessibleName(m_login->text());
    m_window = new QCheckBox(QStringLiteral("Hauptfenster beim Start öffnen"), column);
    m_window->setObjectName(QStringLiteral("window"));
    m_window->setAccessibleName(m_window->text());
    start->addWidget(m_login);
    start->addWidget(m_window);
    start->addWidget(AdminStyle::caption(ServicePageModel::startHelp(), ViewStyle::Tint::secondary, column));
    // redraw calls setChecked, which emits toggled; without this check a redraw would write the
    // model's own value back into it.
    connect(m_login, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_drawing)
            m_model->setStartAtLogin(on);
    });
    connect(m_window, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_drawing)
            m_model->setOpenWindowAtLaunch(on);
    });
}

// 4. The public address and the address pills.
void ServicePage::buildAddresses(QVBoxLayout *page, QWidget *column)
{
    QVBoxLayout *addresses = sectionLayout(page, column);
    auto *addressHead = new QHBoxLayout;
    addressHead->addWidget(AdminStyle::heading(QStringLiteral("Adressen"), column));
    addressHead->addStretch(1);
    m_addresses = new QPushButton(column);
    m_addresses->setObjectName(QStringLiteral("allAddresses"));
    m_addresses->setFlat(true);
    // Border-free and small, with the shared button padding from ButtonGaps.
    m_addresses->setStyleSheet(QStringLiteral("QPushButton { border: none; font-size: 11px; %1 }").arg(ButtonGaps::sheetPadding()));
    connect(m_addresses, &QPushButton::clicked, m_model, &ServicePageModel::toggleAddresses);
    addressHead->addWidget(m_addresses);
    addresses->addLayout(addressHead);
    auto *publicRow = new QHBoxLayout;
    publicRow->addWidget(AdminStyle::label(QStringLiteral("Von außen"), ViewStyle::Tint::secondary, column));
    m_public = new QLineEdit(column);
    m_public->setObjectName(QStringLiteral("publicHost"));
    m_public->setAccessibleName(QStringLiteral("Adresse von außen"));
    m_public->setFont(AdminStyle::mono());
    m_public->setMaximumWidth(360);
    m_public->setPlaceholderText(QStringLiteral("etwa tessro.example.net – leer: nur im Heimnetz"));
    // Never narrower than its hint: the stretch beside it gives way first.
    const int hint = m_public->fontMetrics().horizontalAdvance(m_public->placeholderText()) + 2 * 2 + 2 * 2 + 4;
    m_public->setMinimumWidth(std::min(hint, 360));
    connect(m_public, &QLineEdit::textEdited, m_model, &ServicePageModel::setPublicHost);
    publicRow->addWidget(m_public, 1);
    m_publicCopy = new QToolButton(column);
    m_publicCopy->setObjectName(QStringLiteral("copyPublic"));
    m_publicCopy->setAutoRaise(true);
    // Only an existing public address is copied; redraw hides this button when there is none.
    connect(m_publicCopy, &QToolButton::clicked, this, [this] {
        if (const auto address = m_model->publicAddress())
            m_model->copy(*address);
    });
    publicRow->addWidget(m_publicCopy);
    // The trailing stretch shares space with the field (both factor 1), keeping field and copy
    // button at the left.
    publicRow->addStretch(1);
    addresses->addLayout(publicRow);
    addresses->addWidget(AdminStyle::caption(ServicePageModel::publicHelp(), ViewStyle::Tint::secondary, column));
    m_pillHost = new QWidget(column);
    // Pills are added later by redrawPills, spaced 8 apart and wrapping as the width allows.
    m_pills = new FlowLayout(m_pillHost, 8);
    addresses->addWidget(m_pillHost);
}

// 5. The tiles of what runs behind the service.
void ServicePage::buildBehind(QVBoxLayout *page, QWidget *column)
{
    QVBoxLayout *behind = sectionLayout(page, column);
    // Kept so redrawTiles can hide the heading, tiles and captions together.
    m_behind = behind->parentWidget();
    behind->addWidget(AdminStyle::heading(QStringLiteral("Dahinter"), column));
    m_tileHost = new QWidget(column);
    m_tiles = new QGridLayout(m_tileHost);
    m_tiles->setContentsMargins(0, 0, 0, 0);
    m_tiles->setHorizontalSpacing(12);
    m_tiles->setVerticalSpacing(12);
    behind->addWidget(m_tileHost);
    m_installedLine = AdminStyle::caption(QString(), ViewStyle::Tint::secondary, column);
    m_installedLine->setObjectName(QStringLiteral("installed"));
    // Selectable, so the line can be marked and copied.
    m_installedLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    behind->addWidget(m_installedLine);
    m_pythonHint = AdminStyle::caption(ServicePageModel::pythonHint(), ViewStyle::Tint::orange, column);
    m_pythonHint->setObjectName(QStringLiteral("pythonHint"));
    behind->addWidget(m_pythonHint);
}

// 6. The example requests in their dark box.
void ServicePage::buildUsage(QVBoxLayout *page, QWidget *column)
{
    auto *usageSection = new QWidget(column);
    auto *usage = new QVBoxLayout(usageSection);
    usage->setContentsMargins(0, 0, 0, 0);
    usage->setSpacing(10);
    page->addWidget(usageSection);
    usage->addWidget(AdminStyle::heading(QStringLiteral("So sprechen Anwendungen Tessro an"), column));
    // The six examples in one bar on one line; where the page is too narrow
    // for all of them (1024 px beside a side panel) the bar slides between two
    // arrows.
    m_examples = new SegmentBar;
    m_examples->setObjectName(QStringLiteral("examples"));
    QList<SegmentBar::Segment> segments;
    const QList<UsageExamples::Example> examples = ServicePageModel::examples();
    for (qsizetype i = 0; i < examples.size(); ++i) {
        SegmentBar::Segment segment;
        // The key is the example's index as text: chooseExample gets key.toInt(), and redraw turns
        // the model's index back with QString::number, so the two must stay in step.
        segment.key = QString::number(i);
        segment.text = examples[i].label;
        segments.append(segment);
    }
    m_examples->setSegments(segments);
    connect(m_examples, &SegmentBar::selected, this, [this](const QString &key) { m_model->chooseExample(key.toInt()); });
    m_exampleRow = new RowScroller(m_examples, column);
    m_exampleRow->setObjectName(QStringLiteral("exampleRow"));
    usage->addWidget(m_exampleRow, 0, Qt::AlignLeft);
    // The dark box of the example request: white 0.12 behind, radius 10.
    auto *box = new FilledBox([](const QPalette &) { return QColor::fromRgbF(0.12, 0.12, 0.12); }, 10, column);
    auto *bl = new QHBoxLayout(box);
    bl->setContentsMargins(16, 16, 10, 16);
    m_exampleText = new QLabel(box);
    m_exampleText->setObjectName(QStringLiteral("exampleText"));
    // Plain text, so characters such as < or & in an example request show as written.
    m_exampleText->setTextFormat(Qt::PlainText);
    QFont exampleFont = AdminStyle::mono(12);
    m_exampleText->setFont(exampleFont);
    m_exampleText->setWordWrap(true);
    m_exampleText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // White 0.96 on the dark box in either appearance; on the page's text
    // background a label draws with the Text role, so both roles carry it.
    QPalette light = m_exampleText->palette();
    light.setColor(QPalette::WindowText, QColor::fromRgbF(0.96, 0.96, 0.96));
    light.setColor(QPalette::Text, QColor::fromRgbF(0.96, 0.96, 0.96));
    m_exampleText->setPalette(light);
    // WindowText is set in the palette above, so the label draws in the light colour.
    m_exampleText->setForegroundRole(QPalette::WindowText);
    bl->addWidget(m_exampleText, 1);
    m_exampleCopy = new QToolButton(box);
    m_exampleCopy->setObjectName(QStringLiteral("copyExample"));
    m_exampleCopy->setAutoRaise(true);
    m_exampleCopy->setToolTip(QStringLiteral("Kopieren"));
    m_exampleCopy->setAccessibleName(QStringLiteral("Kopieren"));
    // QList::value returns a default Example for an index out of range, so the copy then gets
    // empty text instead of reading past the list.
    connect(m_exampleCopy, &QToolButton::clicked, this,
            [this] { m_model->copy(ServicePageModel::examples().value(m_model->example()).text); });
    bl->addWidget(m_exampleCopy, 0, Qt::AlignTop);
    usage->addWidget(box);
    m_usageHelp = AdminStyle::caption(QString(), ViewStyle::Tint::secondary, column);
    m_usageHelp->setObjectName(QStringLiteral("usageHelp"));
    usage->addWidget(m_usageHelp);
}

// 7. The old shared key, folded away.
void ServicePage::buildSharedKey(QVBoxLayout *page, QWidget *column)
{
    auto *disclosure = new QToolButton(column);
    disclosure->setObjectName(QStringLiteral("sharedKeyGroup"));
    disclosure->setText(QStringLiteral("Gemeinsamer Schlüssel (alt)"));
    disclosure->setAccessibleName(disclosure->text());
    disclosure->setCheckable(true);
    // Starts closed; keyBox below is hidden to match.
    disclosure->setChecked(false);
    disclosure->setAutoRaise(true);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(Qt::RightArrow);
    page->addWidget(disclosure, 0, Qt::AlignLeft);
    auto *keyBox = new QWidget(column);
    auto *kl = new QVBoxLayout(keyBox);
    kl->setContentsMargins(0, 6, 0, 0);
    m_apiKey = new QLineEdit(keyBox);
    m_apiKey->setObjectName(QStringLiteral("apiKey"));
    m_apiKey->setAccessibleName(QStringLiteral("Gemeinsamer Schlüssel"));
    m_apiKey->setPlaceholderText(QStringLiteral("Gemeinsamer Schlüssel"));
    m_apiKey->setEchoMode(QLineEdit::Password);
    m_apiKey->setMaximumWidth(360);
    connect(m_apiKey, &QLineEdit::textEdited, m_model, &ServicePageModel::setApiKey);
    kl->addWidget(m_apiKey);
    kl->addWidget(AdminStyle::caption(ServicePageModel::apiKeyHelp(), ViewStyle::Tint::secondary, keyBox));
    keyBox->setVisible(false);
    page->addWidget(keyBox);
    // Each toggle turns the arrow and shows or hides the key box; both widgets live in the same
    // column as the lambda's owner.
    connect(disclosure, &QToolButton::toggled, this, [disclosure, keyBox](bool open) {
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        keyBox->setVisible(open);
    });
}

// Each time the page is shown, the model rereads the login item and is told the page appears; any
// resulting changed signal redraws.
void ServicePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->readLoginItem();
    m_model->appear();
}

// The tile column count depends on the tile host's width, so a resize may need a new grid;
// redrawTiles returns early when nothing differs.
void ServicePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    redrawTiles();
}

// Collects the push buttons in the flow layout, in order; redrawPills relies on this order to
// match pills to names.
QList<QPushButton *> ServicePage::pills() const
{
    QList<QPushButton *> list;
    for (int i = 0; i < m_pills->count(); ++i)
        if (auto *pill = qobject_cast<QPushButton *>(m_pills->itemAt(i)->widget()))
            list.append(pill);
    return list;
}

SegmentBar::Button *ServicePage::exampleButton(const QString &key) const
{
    return m_examples->button(key);
}

// Every item's widget in layout order, which is the tiles' order since redrawTiles adds them by
// index.
QList<QWidget *> ServicePage::tiles() const
{
    QList<QWidget *> list;
    for (int i = 0; i < m_tiles->count(); ++i)
        list.append(m_tiles->itemAt(i)->widget());
    return list;
}

// m_drawing stays true until the end, so toggled signals fired by setChecked below are ignored.
void ServicePage::redraw()
{
    m_drawing = true;
    const ServicePageModel::StatusLook look = m_model->statusLook();
    // The status look sets card tint, badge, titles and the card's accessible name together.
    static_cast<StatusCard *>(m_card)->setTone(look.tone);
    static_cast<StatusBadge *>(m_badge)->set(look.tone, look.icon);
    m_statusTitle->setText(look.title);
    m_statusSubtitle->setText(look.subtitle);
    m_card->setAccessibleName(look.title);
    // Compared first because setText moves the cursor to the end; there is no focus check, so a
    // differing model value replaces the typed one.
    if (m_port->text() != m_model->portText())
        m_port->setText(m_model->portText());
    m_login->setChecked(m_model->startAtLogin());
    m_window->setChecked(m_model->openWindowAtLaunch());

    m_addresses->setVisible(m_model->addressButtonShown());
    m_addresses->setText(m_model->addressButtonText());
    m_addresses->setAccessibleName(m_addresses->text());
    // Skipped while the field has focus, so the model's value never overwrites text being typed.
    if (!m_public->hasFocus() && m_public->text() != m_model->publicHost())
        m_public->setText(m_model->publicHost());
    const std::optional<QString> address = m_model->publicAddress();
    m_publicCopy->setVisible(address.has_value());
    // With no public address the copy button is hidden and its look is left as it was.
    if (address) {
        const bool copied = m_model->isCopied(*address);
        AdminStyle::setSymbol(m_publicCopy, copied ? QStringLiteral("check-lg") : QStringLiteral("files"),
                              copied ? ViewStyle::Tint::green : ViewStyle::Tint::secondary);
        m_publicCopy->setToolTip(QStringLiteral("Kopieren: ") + *address);
        m_publicCopy->setAccessibleName(m_publicCopy->toolTip());
        m_publicCopy->setProperty("copied", copied);
    }
    // Pills and tiles follow the same model read as the rest of the page.
    redrawPills();
    redrawTiles();
    const QString installed = m_model->installedLine();
    m_installedLine->setText(installed);
    // Hidden when the line is empty, so no blank caption takes space.
    m_installedLine->setVisible(!installed.isEmpty());
    m_pythonHint->setVisible(m_model->showsPythonHint());

    m_examples->setSelection(QString::number(m_model->example()));
    // Keeps the selected example in sight when the bar is wider than the row and slides.
    m_exampleRow->ensureVisible(m_examples->button(QString::number(m_model->example())));
    m_exampleText->setText(m_model->exampleText());
    m_exampleText->setAccessibleName(QStringLiteral("Beispielanfrage"));
    m_exampleText->setAccessibleDescription(m_exampleText->text());
    // The copy icon shows a check only while the model reports this example's text as copied.
    const bool exampleCopied = m_model->isCopied(ServicePageModel::examples().value(m_model->example()).text);
    // A fixed light gray, readable on the dark box in either appearance.
    m_exampleCopy->setIcon(Symbols::icon(exampleCopied ? QStringLiteral("check-lg") : QStringLiteral("files"),
                                         QColor::fromRgbF(0.8, 0.8, 0.8)));
    m_exampleCopy->setProperty("copied", exampleCopied);
    m_usageHelp->setText(m_model->usageHelp());
    // Same focus rule as the public host, so typing a key is never interrupted.
    if (!m_apiKey->hasFocus() && m_apiKey->text() != m_model->apiKey())
        m_apiKey->setText(m_model->apiKey());
    m_drawing = false;
}

void ServicePage::redrawPills()
{
    const QStringList names = m_model->shownAddresses();
    QList<QPushButton *> existing = pills();
    // Rebuilt only when the number of addresses changes; otherwise the existing pills are
    // relabelled in place.
    if (existing.size() != names.size()) {
        m_pills->clear();
        existing.clear();
        for (qsizetype i = 0; i < names.size(); ++i) {
            auto *pill = new QPushButton(m_pillHost);
            pill->setObjectName(QStringLiteral("pill"));
            pill->setFont(AdminStyle::mono(11));
            pill->setToolTip(QStringLiteral("Kopieren"));
            // Right to left puts the icon after the text; pillSymbol's transparent left part then
            // becomes the gap.
            pill->setLayoutDirection(Qt::RightToLeft);  // the symbol after the text
            pill->setIconSize(QSize(16, 10));
            // Reads the property written on every redraw, so a reused pill copies its current text
            // rather than the one it was made with.
            connect(pill, &QPushButton::clicked, this, [this, pill] { m_model->copy(pill->property("text").toString()); });
            m_pills->addWidget(pill);
            existing.append(pill);
        }
    }
    // Existing and names now have the same size, so index i matches one pill to one name.
    for (qsizetype i = 0; i < names.size(); ++i) {
        QPushButton *pill = existing[i];
        const QString text = m_model->pillText(names[i]);
        const bool copied = m_model->isCopied(text);
        pill->setText(text);
        pill->setProperty("text", text);
        pill->setProperty("copied", copied);
        pill->setAccessibleName(text);
        // The background is WindowText at 6 %; HexArgb keeps the alpha in the style sheet, and
        // redraw on palette change refreshes it.
        pill->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 7px; padding: 5px 9px; "
                                           "background: %1; }")
                                .arg(ViewStyle::withAlpha(palette().color(QPalette::WindowText), 0.06).name(QColor::HexArgb)));
        // Drawn at the pill's own device ratio, so the symbol stays sharp on high-density screens.
        pill->setIcon(pillSymbol(copied, palette(), pill->devicePixelRatioF()));
    }
}

void ServicePage::redrawTiles()
{
    const QList<ServicePageModel::Tile> tiles = m_model->tiles();
    // Nothing behind the service that runs here: no heading over an empty row.
    m_behind->setVisible(!tiles.isEmpty() || !m_model->installedLine().isEmpty() || m_model->showsPythonHint());
    const int width = std::max(1, m_tileHost->width());
    // Each column needs 170 plus 12 spacing, and adding 12 to the width allows for no spacing
    // after the last one: width 540 gives 552 / 182 = 3 columns, width 530 gives 2, and width 100
    // gives 0, raised to 1.
    const int columns = std::max(1, (width + 12) / (170 + 12));
    const QList<QWidget *> existing = this->tiles();
    // The grid is kept when count, column count and every tile's title, status and tone match what
    // the cards stored.
    bool same = existing.size() == tiles.size() && columns == m_tileColumns;
    for (qsizetype i = 0; same && i < tiles.size(); ++i)
        same = existing[i]->property("title").toString() == tiles[i].title
            && existing[i]->property("status").toString() == tiles[i].status
            && existing[i]->property("tone").toInt() == int(tiles[i].tone);
    if (same)
        return;
    m_tileColumns = columns;
    // Takes items from the front until the layout is empty, deleting each card and its layout
    // item.
    while (QLayoutItem *item = m_tiles->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Columns in use stretch equally; the rest of the first eight get 0, so a narrower grid does
    // not keep stretching columns it no longer uses.
    for (int c = 0; c < 8; ++c)
        m_tiles->setColumnStretch(c, c < columns ? 1 : 0);
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        const ServicePageModel::Tile &tile = tiles[i];
        auto *card = new CardBackground(m_tileHost);
        card->setObjectName(QStringLiteral("tile"));
        card->setProperty("title", tile.title);
        card->setProperty("status", tile.status);
        // Stored as properties so the next call can compare without rebuilding.
        card->setProperty("tone", int(tile.tone));
        card->setAccessibleName(tile.title + QStringLiteral(": ") + tile.status);
        auto *tl = new QVBoxLayout(card);
        tl->setContentsMargins(14, 12, 14, 12);
        tl->setSpacing(6);
        auto *head = new QHBoxLayout;
        head->setSpacing(6);
        head->addWidget(new TintDot(tile.tone, 7, card));
        head->addWidget(AdminStyle::caption(tile.title, ViewStyle::Tint::secondary, card), 1);
        tl->addLayout(head);
        QLabel *status = AdminStyle::label(tile.status, ViewStyle::Tint::primary, card, 15);
        QFont semibold = status->font();
        semibold.setWeight(QFont::DemiBold);
        status->setFont(semibold);
        status->setWordWrap(false);
        tl->addWidget(status);
        // Row and column come from the index: with 3 columns, tile 4 goes to row 1, column 1.
        m_tiles->addWidget(card, int(i / columns), int(i % columns));
        // Shows each card at once, since the tile host may already be visible.
        card->show();
    }
}

void ServicePage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // m_apiKey is set by buildSharedKey, the last build step, so while it is null redraw would
    // reach widgets not yet made.
    if (!m_apiKey)
        return;  // still being built
    // Pill backgrounds, status colours and symbols come from the palette, so a palette change
    // redraws the page.
    if (event->type() == QEvent::PaletteChange) {
        redraw();
    }
}
