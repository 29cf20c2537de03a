/*
 * Parses a comma-separated voice description into one slot each for gender, age, pitch and accent,
 * plus a whisper flag, using four static tables that pair English words with German labels. The
 * same slots can be written back as canonical English text or as a German summary. The constructor
 * fills the slots. description() and summary() read them in one fixed order, so parsing a text and
 * then calling description() normalises its spacing, case and word order.
 */
#include "core/config/VoiceTraits.h"

namespace {

// Horizontal white space only: the Unicode space separators and the tab.
// Line breaks stay, so "female\n" is not recognised.
bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Strips only the two ends, so inner spaces stay. For example, "  young adult " becomes "young
// adult", which still matches its table row.
QString trimHorizontal(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Exact, case-sensitive comparison; the constructor lower-cases each word before calling this.
bool inTable(const QString &word, const QList<VoiceTraits::Trait> &table)
{
    for (const auto &row : table)
        if (row.value == word)
            return true;
    return false;
}

} // namespace

const QList<VoiceTraits::Trait> &VoiceTraits::genders()
{
    // Each table is built on its first call and shared after that. The value column is what the
    // parser matches and what description() writes back.
    static const QList<Trait> table{{QStringLiteral("female"), QStringLiteral("weiblich")},
                                    {QStringLiteral("male"), QStringLiteral("männlich")}};
    return table;
}

const QList<VoiceTraits::Trait> &VoiceTraits::ages()
{
    static const QList<Trait> table{{QStringLiteral("child"), QStringLiteral("Kind")},
                                    {QStringLiteral("teenager"), QStringLiteral("Jugendlich")},
                                    {QStringLiteral("young adult"), QStringLiteral("Junge Erwachsene")},
                                    {QStringLiteral("middle-aged"), QStringLiteral("Mittleres Alter")},
                                    {QStringLiteral("elderly"), QStringLiteral("Älter")}};
    return table;
}

const QList<VoiceTraits::Trait> &VoiceTraits::pitches()
{
    static const QList<Trait> table{{QStringLiteral("very low pitch"), QStringLiteral("sehr tief")},
                                    {QStringLiteral("low pitch"), QStringLiteral("tief")},
                                    {QStringLiteral("moderate pitch"), QStringLiteral("mittel")},
                                    {QStringLiteral("high pitch"), QStringLiteral("hoch")},
                                    {QStringLiteral("very high pitch"), QStringLiteral("sehr hoch")}};
    return table;
}

const QList<VoiceTraits::Trait> &VoiceTraits::accents()
{
    static const QList<Trait> table{{QStringLiteral("american accent"), QStringLiteral("amerikanisch")},
                                    {QStringLiteral("british accent"), QStringLiteral("britisch")}};
    return table;
}

VoiceTraits::VoiceTraits(const QString &description)
{
    // SkipEmptyParts drops the empty piece between adjacent commas. A piece made only of spaces
    // survives the split and is dropped after trimming instead.
    const QStringList pieces = description.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        const QString word = trimHorizontal(piece).toLower();
        if (word.isEmpty())
            continue;
        // Each slot keeps one word, so a later word of the same kind replaces an earlier one:
        // "male, female" leaves gender "female". Tables are tried in this order, so a word found
        // in two tables would go to the first.
        if (inTable(word, genders()))
            gender = word;
        else if (inTable(word, ages()))
            age = word;
        else if (inTable(word, pitches()))
            pitch = word;
        else if (inTable(word, accents()))
            accent = word;
        else if (word == QLatin1String("whisper"))
            whisper = true;
        else
            unknown.append(word);
    }
}

// The output order is fixed whatever the input order was. For example, parsing "british accent,
// Whisper, male" gives "male, whisper, british accent".
QString VoiceTraits::description() const
{
    QStringList parts;
    if (gender)
        parts << *gender;
    if (age)
        parts << *age;
    if (pitch)
        parts << *pitch;
    if (whisper)
        parts << QStringLiteral("whisper");
    if (accent)
        parts << *accent;
    return parts.join(QStringLiteral(", "));
}

// Gives nullopt both for an absent value and for a value missing from the table. The parser only
// stores table values, but a field set directly may hold anything.
std::optional<QString> VoiceTraits::label(const std::optional<QString> &value, const QList<Trait> &table)
{
    if (!value)
        return std::nullopt;
    for (const auto &row : table)
        if (row.value == *value)
            return row.label;
    return std::nullopt;
}

// Example: gender "female", pitch "high pitch" and accent "british accent" give "weiblich,
// Stimmlage hoch, britischer Akzent".
QString VoiceTraits::summary() const
{
    QStringList parts;
    if (auto text = label(gender, genders()))
        parts << *text;
    if (auto text = label(age, ages()))
        parts << *text;
    if (auto text = label(pitch, pitches()))
        parts << QStringLiteral("Stimmlage ") + *text;
    if (whisper)
        parts << QStringLiteral("flüsternd");
    if (auto text = label(accent, accents()))
        parts << *text + QStringLiteral("er Akzent");
    // Unknown words add no part, so a description made only of unknown words also gives "ohne
    // Beschreibung".
    return parts.isEmpty() ? QStringLiteral("ohne Beschreibung") : parts.join(QStringLiteral(", "));
}
