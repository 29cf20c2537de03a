/*
 * Builds the Text settings column: an occasions summary, then a throughput section with two
 * steppers for the stored concurrency limits and a live count line. Each stepper button writes its
 * new value through Settings and calls refresh. refresh reads the stored values back, rewrites the
 * labels and disables the buttons at the 1 and 32 bounds, finding them again by the key and step
 * properties set when they were made. When a TextSlots is given, its active and waiting signals
 * lead to refresh through one shared callback.
 */
#include "ui/pages/text/TextSettings.h"
#include "ui/widgets/OncePerTurn.h"

#include "core/config/EnginePlatform.h"
#include "core/config/Settings.h"
#include "core/service/TextSlots.h"
#include "ui/widgets/RoleSummary.h"
#include "ui/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using ViewStyle::Tint;

// Stacks an upper-cased caption, the content and a wrapping footer note, with 6 pixels between
// them and no outer margin.
QWidget *section(const QString &header, QWidget *content, const QString &footer, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(ViewStyle::label(QLocale().toUpper(header), ViewStyle::caption2(true), Tint::secondary, box));
    column->addWidget(content);
    auto *note = ViewStyle::label(footer, ViewStyle::caption(), Tint::secondary, box);
    note->setWordWrap(true);
    column->addWidget(note);
    return box;
}

} // namespace

TextSettings::TextSettings(TextSlots *textSlots, QWidget *parent) : QWidget(parent), m_store(textSlots)
{
    setObjectName(QStringLiteral("textSettings"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(18);

    column->addWidget(section(QStringLiteral("Anlässe"), new RoleSummary(Occasion::text, {}, this),
                              QStringLiteral("Engine und Modell je Anlass unter „Anlässe“, die Engines selbst unter "
                                             "„Engines“. Ein echter Modellname statt eines Anlasses geht an die Engine "
                                             "von „text-generate“."),
                              this));

    auto *throughput = new QWidget(this);
    auto *rows = new QVBoxLayout(throughput);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    // stepper fills m_concurrency and m_busy through its reference argument, so both steppers must
    // exist before the refresh at the end of the constructor.
    rows->addWidget(stepper(QStringLiteral("Gleichzeitig: "), Settings::TextLoad::normal, m_concurrency));
    // What computes beside text on this computer: images and sound where their engines run here, else music alone.
    const bool localMedia = EngineKinds::runsHere(EngineKind::flux) || EngineKinds::runsHere(EngineKind::mlxAudio);
    // The same flag also picks the footer text of this section further down.
    rows->addWidget(stepper(localMedia ? QStringLiteral("Während Bild oder Ton: ") : QStringLiteral("Während Musik: "),
                            Settings::TextLoad::busy, m_busy));
    auto *nowRow = new QHBoxLayout;
    nowRow->addWidget(ViewStyle::label(QStringLiteral("Jetzt"), ViewStyle::system(13), Tint::primary, throughput));
    nowRow->addStretch(1);
    // Left empty here; refresh fills it with the counts.
    m_now = ViewStyle::label(QString(), ViewStyle::system(13), Tint::secondary, throughput);
    m_now->setObjectName(QStringLiteral("textNow"));
    m_now->setAccessibleName(QStringLiteral("Jetzt"));
    nowRow->addWidget(m_now);
    rows->addLayout(nowRow);
    column->addWidget(section(QStringLiteral("Durchsatz"), throughput,
                              localMedia ? QStringLiteral("Textanfragen, die Tessro gleichzeitig an die Engine weiterreicht. "
                                                          "Rechnet gerade ein Bild oder Ton, teilen sich beide die "
                                                          "Grafikeinheit – dann lässt Tessro weniger Text durch.")
                                         : QStringLiteral("Textanfragen, die Tessro gleichzeitig an die Engine weiterreicht. "
                                                          "Rechnet auf diesem Rechner gerade Musik, lässt Tessro weniger Text "
                                                          "durch, damit sich beide den Rechner teilen. Bilder und Sprache "
                                                          "kommen hier von anderswo und bremsen Text nicht."),
                              this));
    column->addStretch(1);

    if (textSlots) {
        // Both count signals share the one callback made by atMostEvery with liveRefreshMs, with
        // this widget as its context.
        const auto later = atMostEvery(this, liveRefreshMs, [this] { refresh(); });
        connect(textSlots, &TextSlots::textActiveChanged, this, later);
        connect(textSlots, &TextSlots::textWaitingChanged, this, later);
    }
    // Runs even without a TextSlots, in which case the line reads 0 active and 0 waiting.
    refresh();
}

// E.g. a stored 32 stepped by +1 stays 32, and 1 stepped by −1 stays 1.
qint64 TextSettings::stepped(qint64 value, int step) { return std::clamp<qint64>(value + step, minimum, maximum); }

QString TextSettings::nowText(int active, int waiting)
{
    return QString::number(active) + QStringLiteral(" aktiv · ") + QString::number(waiting) + QStringLiteral(" wartend");
}

QWidget *TextSettings::stepper(const QString &title, Settings::TextLoad load, QLabel *&label)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    label = ViewStyle::label(QString(), ViewStyle::system(13), Tint::primary, row);
    // The title is kept as a property because refresh rebuilds the label as title plus current
    // value, e.g. "Gleichzeitig: 8".
    label->setProperty("title", title);
    layout->addWidget(label);
    layout->addStretch(1);
    for (int step : {-1, +1}) {
        auto *button = new QToolButton(row);
        button->setText(step < 0 ? QStringLiteral("−") : QStringLiteral("+"));
        // "Gleichzeitig: " trimmed and chopped by one gives "Gleichzeitig", followed by " weniger"
        // or " mehr"; this expects each title to end in a colon and a blank.
        button->setAccessibleName(title.trimmed().chopped(1) + (step < 0 ? QStringLiteral(" weniger") : QStringLiteral(" mehr")));
        button->setToolTip(button->accessibleName());
        // key and step let stepButton find this button again; they must match what refresh asks
        // for.
        button->setProperty("key", Settings::textConcurrencyKey(load));
        button->setProperty("step", step);
        connect(button, &QToolButton::clicked, this, [this, load, step] {
            // The stored value is read afresh rather than parsed from the label, so each step
            // applies to what Settings holds now.
            Settings::setTextConcurrency(load, stepped(Settings::storedTextConcurrency(load), step));
            refresh();
        });
        layout->addWidget(button);
    }
    return row;
}

QToolButton *TextSettings::stepButton(const QString &key, int step) const
{
    // Searches every child tool button and returns the first match, or nullptr when no button
    // carries that key and step.
    for (QToolButton *button : findChildren<QToolButton *>())
        if (button->property("key").toString() == key && button->property("step").toInt() == step)
            return button;
    return nullptr;
}

void TextSettings::refresh()
{
    // Pairs each label with its load so that one loop serves both steppers.
    const struct {
        QLabel *label;
        Settings::TextLoad load;
    } steppers[] = {{m_concurrency, Settings::TextLoad::normal}, {m_busy, Settings::TextLoad::busy}};
    for (const auto &s : steppers) {
        const qint64 current = Settings::storedTextConcurrency(s.load);
        const QString key = Settings::textConcurrencyKey(s.load);
        s.label->setText(s.label->property("title").toString() + QString::number(current));
        // At a bound the matching button is disabled, e.g. at 1 only "+" stays enabled.
        if (QToolButton *down = stepButton(key, -1))
            down->setEnabled(current > minimum);
        if (QToolButton *up = stepButton(key, +1))
            up->setEnabled(current < maximum);
    }
    // m_store is a QPointer, so once the TextSlots is destroyed the counts read 0 instead of going
    // through a deleted object.
    m_now->setText(nowText(m_store ? m_store->textActive() : 0, m_store ? m_store->textWaiting() : 0));
}
