/*
 * Maps a role's optional preset fields to the controls of the presets form. It decides which
 * controls an occasion has, their labels, the pickers' choices and chosen index, and the clamped
 * steppers and sliders. Every read goes through role(), and every change goes through write(),
 * which edits a copy and hands it to the binding only when it differs. An absent field stands for
 * "as the request" or a default, and several setters store nothing instead of the default value.
 * choose() maps a picker index back through choices(), so choices() and chosen() must keep the
 * same order.
 */
#include "ui/pages/admin/RoleDefaultsModel.h"

#include "core/service/ImageFormat.h"
#include "core/config/Settings.h"
#include "ui/widgets/WindowFormat.h"

#include <cmath>

namespace {

// These follow the "as the request" entry, so picker index i stands for kTemperatures[i - 1].
const double kTemperatures[] = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2};
const char *const kFormats[] = {"mp3", "wav", "flac", "opus"};

// Entries with no value, such as the leading "as the request" ones, never match; the result is -1
// when no entry has the value.
int indexOfText(const QList<RoleDefaultsModel::Choice> &choices, const QString &value)
{
    for (qsizetype i = 0; i < choices.size(); ++i)
        if (choices[i].value.isValid() && choices[i].value.toString() == value)
            return int(i);
    return -1;
}

QString defaultVoice()
{
    return Settings::defaultVoice();
}

} // namespace

RoleDefaultsModel::RoleDefaultsModel(Binding binding, AllRoles all, QObject *parent)
    : QObject(parent), m_binding(std::move(binding)), m_all(std::move(all))
{
}

// RoleDefaults builds a combo box for each control this accepts and builds other widgets by
// control for the rest.
bool RoleDefaultsModel::isPicker(Control control)
{
    switch (control) {
    case Control::reasoning:
    case Control::temperature:
    case Control::imagesTo:
    case Control::size:
    case Control::voice:
    case Control::language:
    case Control::format: return true;
    default: return false;
    }
}

// The list order is the form's row order. steps appears for image and music, format for speech and
// music, and an occasion outside the switch gets no controls.
QList<RoleDefaultsModel::Control> RoleDefaultsModel::controls(Occasion occasion)
{
    switch (occasion) {
    case Occasion::text: return {Control::reasoning, Control::temperature, Control::imagesTo, Control::systemPrompt};
    case Occasion::vision: return {Control::reasoning, Control::temperature, Control::systemPrompt};
    case Occasion::image: return {Control::steps, Control::size};
    case Occasion::speech: return {Control::voice, Control::language, Control::speed, Control::format};
    case Occasion::transcription: return {Control::language};
    case Occasion::music: return {Control::duration, Control::steps, Control::enhance, Control::format};
    }
    return {};
}

QString RoleDefaultsModel::label(Control control)
{
    switch (control) {
    case Control::reasoning: return QStringLiteral("Denken");
    case Control::temperature: return QStringLiteral("Temperatur");
    case Control::imagesTo: return QStringLiteral("Anfragen mit Bild an");
    case Control::systemPrompt: return QStringLiteral("System-Anweisung");
    case Control::steps: return QStringLiteral("Schritte");
    case Control::size: return QStringLiteral("Größe");
    case Control::voice: return QStringLiteral("Stimme");
    case Control::language: return QStringLiteral("Sprache");
    case Control::speed: return QStringLiteral("Tempo");
    case Control::format: return QStringLiteral("Format");
    case Control::duration: return QStringLiteral("Länge");
    case Control::enhance: return QStringLiteral("Beschreibung ins Englische übertragen");
    }
    return {};
}

const QList<QPair<QString, QString>> &RoleDefaultsModel::languages()
{
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("de"), QStringLiteral("Deutsch")},        {QStringLiteral("en"), QStringLiteral("Englisch")},
        {QStringLiteral("fr"), QStringLiteral("Französisch")},    {QStringLiteral("es"), QStringLiteral("Spanisch")},
        {QStringLiteral("it"), QStringLiteral("Italienisch")},    {QStringLiteral("pt"), QStringLiteral("Portugiesisch")},
        {QStringLiteral("nl"), QStringLiteral("Niederländisch")}, {QStringLiteral("pl"), QStringLiteral("Polnisch")},
        {QStringLiteral("cs"), QStringLiteral("Tschechisch")},    {QStringLiteral("da"), QStringLiteral("Dänisch")},
        {QStringLiteral("sv"), QStringLiteral("Schwedisch")},     {QStringLiteral("no"), QStringLiteral("Norwegisch")},
        {QStringLiteral("fi"), QStringLiteral("Finnisch")},       {QStringLiteral("el"), QStringLiteral("Griechisch")},
        {QStringLiteral("tr"), QStringLiteral("Türkisch")},       {QStringLiteral("ru"), QStringLiteral("Russisch")},
        {QStringLiteral("uk"), QStringLiteral("Ukrainisch")},     {QStringLiteral("ar"), QStringLiteral("Arabisch")},
        {QStringLiteral("he"), QStringLiteral("Hebräisch")},      {QStringLiteral("fa"), QStringLiteral("Persisch")},
        {QStringLiteral("hi"), QStringLiteral("Hindi")},          {QStringLiteral("zh"), QStringLiteral("Chinesisch")},
        {QStringLiteral("ja"), QStringLiteral("Japanisch")},      {QStringLiteral("ko"), QStringLiteral("Koreanisch")},
        {QStringLiteral("vi"), QStringLiteral("Vietnamesisch")},  {QStringLiteral("th"), QStringLiteral("Thai")},
        {QStringLiteral("id"), QStringLiteral("Indonesisch")},
    };
    return table;
}

QList<RoleDefaultsModel::Choice> RoleDefaultsModel::choices(Control control) const
{
    QList<Choice> list;
    // A leading entry without a value means no preset, and choose() stores it as nothing. Size,
    // voice and format have no such entry, so those pickers can set a value but never clear it.
    switch (control) {
    case Control::reasoning:
        list = {{QStringLiteral("wie die Anfrage"), {}},
                {QStringLiteral("aus (none)"), QStringLiteral("none")},
                {QStringLiteral("wenig (low)"), QStringLiteral("low")},
                {QStringLiteral("mittel (medium)"), QStringLiteral("medium")},
                {QStringLiteral("viel (high)"), QStringLiteral("high")}};
        break;
    case Control::temperature:
        list.append({QStringLiteral("wie die Anfrage"), {}});
        for (double t : kTemperatures)
            list.append({WindowFormat::decimal(t, 1), t});
        break;
    case Control::imagesTo: {
        list.append({QStringLiteral("diesen Anlass"), {}});
        const QUuid self = role().id;
        // Other text roles, listed and stored by name, leaving out this role itself; with no
        // AllRoles function only the first entry remains.
        for (const Role &r : m_all ? m_all() : QList<Role>{})
            if (Occasions::isText(r.occasion) && r.id != self)
                list.append({r.name, r.name});
        break;
    }
    case Control::size:
        for (ImageFormat format : ImageFormats::all())
            list.append({ImageFormats::label(format), ImageFormats::sizeValue(format)});
        break;
    case Control::voice:
        for (const Voice &voice : Settings::voices())
            list.append({voice.name + QStringLiteral(" – ") + voice.description, voice.name});
        break;
    case Control::language:
        list.append({role().occasion == Occasion::transcription ? QStringLiteral("erkennen")
                                                                 : QStringLiteral("aus dem Text erkennen"),
                     {}});
        for (const auto &[code, name] : languages())
            list.append({name, code});
        break;
    case Control::format:
        for (const char *format : kFormats)
            list.append({QString::fromLatin1(format), QString::fromLatin1(format)});
        break;
    default: break;
    }
    return list;
}

int RoleDefaultsModel::chosen(Control control) const
{
    // An absent field picks index 0 where a no-preset entry exists, else the default's entry
    // (square size, default voice, mp3). A stored value missing from the list, such as the name of
    // a role since removed, gives -1.
    const Role r = role();
    const QList<Choice> list = choices(control);
    switch (control) {
    case Control::reasoning: return r.reasoning ? indexOfText(list, *r.reasoning) : 0;
    case Control::temperature:
        if (!r.temperature)
            return 0;
        // Searched from index 1, past the empty entry, with a 1e-9 tolerance instead of exact
        // double equality; a stored 0.3 matches nothing and gives -1.
        for (qsizetype i = 1; i < list.size(); ++i)
            if (std::abs(list[i].value.toDouble() - *r.temperature) < 1e-9)
                return int(i);
        return -1;
    case Control::imagesTo: return r.imagesTo ? indexOfText(list, *r.imagesTo) : 0;
    case Control::size: return indexOfText(list, r.size.value_or(ImageFormats::sizeValue(ImageFormat::square)));
    case Control::voice: return indexOfText(list, r.voice.value_or(defaultVoice()));
    // An empty language string counts as unset.
    case Control::language: return r.language && !r.language->isEmpty() ? indexOfText(list, *r.language) : 0;
    case Control::format: return indexOfText(list, r.format.value_or(QStringLiteral("mp3")));
    default: return -1;
    }
}

void RoleDefaultsModel::choose(Control control, int index)
{
    const QList<Choice> list = choices(control);
    // A combo that shows no item reports -1, which this ignores, as it does any index past the end
    // of the list.
    if (index < 0 || index >= list.size())
        return;
    const QVariant value = list[index].value;
    const auto text = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
    write([&](Role &r) {
        switch (control) {
        case Control::reasoning: r.reasoning = text; break;
        case Control::temperature:
            // Temperature alone is stored as a number; every other picker stores its value's text.
            r.temperature = value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt;
            break;
        case Control::imagesTo: r.imagesTo = text; break;
        case Control::size: r.size = text; break;
        case Control::voice: r.voice = text; break;
        case Control::language: r.language = text; break;
        case Control::format: r.format = text; break;
        default: break;
        }
    });
}

void RoleDefaultsModel::write(const std::function<void(Role &)> &edit)
{
    Role r = role();
    const Role before = r;
    edit(r);
    // Edits that leave the role equal, such as choosing the entry already chosen, never reach the
    // binding.
    if (!(r == before))
        m_binding.set(r);
}

std::pair<qint64, qint64> RoleDefaultsModel::stepRange() const
{
    // Music runs from 8 to 30 steps with 30 as default, and every other occasion from 1 to 50 with
    // 4, so a fresh music role starts at the top and cannot step up.
    return role().occasion == Occasion::music ? std::pair<qint64, qint64>{8, 30} : std::pair<qint64, qint64>{1, 50};
}

qint64 RoleDefaultsModel::stepDefault() const { return role().occasion == Occasion::music ? 30 : 4; }

qint64 RoleDefaultsModel::steps() const { return role().steps.value_or(stepDefault()); }

QString RoleDefaultsModel::stepsText() const { return QStringLiteral("Schritte: ") + QString::number(steps()); }

bool RoleDefaultsModel::canStepUp() const { return steps() < stepRange().second; }
bool RoleDefaultsModel::canStepDown() const { return steps() > stepRange().first; }

void RoleDefaultsModel::stepUp()
{
    if (!canStepUp())
        return;
    const auto [low, high] = stepRange();
    const qint64 next = std::clamp(steps() + 1, low, high);
    write([next](Role &r) { r.steps = next; });
}

void RoleDefaultsModel::stepDown()
{
    if (!canStepDown())
        return;
    const auto [low, high] = stepRange();
    // The clamp pulls a stored value outside the range back in: with steps 60 on an image role,
    // stepping up is disabled, and stepping down writes 50, not 59.
    const qint64 next = std::clamp(steps() - 1, low, high);
    write([next](Role &r) { r.steps = next; });
}

double RoleDefaultsModel::speed() const { return role().speed.value_or(1.0); }

QString RoleDefaultsModel::speedText() const { return WindowFormat::decimal(speed(), 2) + QStringLiteral("×"); }

void RoleDefaultsModel::setSpeed(double speed)
{
    if (!std::isfinite(speed))
        return;
    // Rounded to twentieths, then clamped: 1.23 gives 24.6, rounded to 25, so 1.25; 2.0 becomes
    // 1.5. NaN and infinities are ignored.
    const double stepped = std::clamp(std::round(speed * 20) / 20.0, 0.5, 1.5);
    write([stepped](Role &r) { r.speed = stepped; });
}

// An absent length reads as 60 s, the slider's position 12.
double RoleDefaultsModel::duration() const { return role().duration.value_or(60.0); }

QString RoleDefaultsModel::durationText() const
{
    const double seconds = duration();
    // A value written elsewhere that no whole number can show shows a dash.
    if (!std::isfinite(seconds) || std::abs(seconds) >= 1e15)
        return QStringLiteral("– s");
    // The 1e15 bound keeps the qint64 conversion in range; trunc drops the fraction, so 59.9 shows
    // "59 s".
    return QString::number(qint64(std::trunc(seconds))) + QStringLiteral(" s");
}

void RoleDefaultsModel::setDuration(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    // Rounded to the nearest 5 s, then clamped: 62 gives 60, 3 gives 10, 300 gives 240.
    const double stepped = std::clamp(std::round(seconds / 5) * 5, 10.0, 240.0);
    write([stepped](Role &r) { r.duration = stepped; });
}

bool RoleDefaultsModel::enhance() const { return role().enhance.value_or(true); }

void RoleDefaultsModel::setEnhance(bool on)
{
    // enhance() reads an absent field as true, so switching on stores nothing and only off is
    // written.
    write([on](Role &r) { r.enhance = on ? std::nullopt : std::optional<bool>(false); });
}

QString RoleDefaultsModel::enhanceHelp()
{
    return QStringLiteral("Das Textmodell macht aus einem Wunsch in jeder Sprache eine englische Stilangabe, wie sie "
                          "das Musikmodell versteht. Aus: die Beschreibung geht unverändert durch (Anfragen können das "
                          "mit \"enhance\" selbst bestimmen).");
}

QString RoleDefaultsModel::systemPrompt() const { return role().systemPrompt.value_or(QString()); }

void RoleDefaultsModel::setSystemPrompt(const QString &text)
{
    // An emptied field removes the preset instead of storing an empty text.
    write([&text](Role &r) { r.systemPrompt = text.isEmpty() ? std::nullopt : std::optional<QString>(text); });
}
