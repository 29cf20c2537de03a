/*
 * Decides which engine kinds can run on this system and builds the German messages shown when work
 * has no engine, model or converter here. runsHere is the one switch that most of the rest
 * consults: listedFromStart, notHereMessage, notHereFix, notHereOccasion, builtInTextMissing and
 * ffmpegMissing all branch on it, so changing one of its cases changes every message built from
 * it. Longer messages are joined from shared fragments, with noEngineYet made of noEngineHere and
 * fromElsewhereText, and notHereFix falling back to noEngineYet. The functions keep no state and
 * need no call order.
 */
#include "core/config/EnginePlatform.h"

namespace EngineKinds {

bool runsHere(EngineKind kind)
{
    // Every enumerator has its own case, so the final return false is reached only for a value
    // outside the enum.
    switch (kind) {
    case EngineKind::tessroText:
    case EngineKind::omlx:
    case EngineKind::flux:
    case EngineKind::mlxAudio:
    case EngineKind::stableAudio: return false;
    case EngineKind::lmStudio:
    case EngineKind::ollama:
    case EngineKind::tessro:
    case EngineKind::aceStep:
    case EngineKind::cloud: return true;
    }
    return false;
}

bool isStartedByTessro(EngineKind kind)
{
    // Does not consult runsHere, so a kind such as flux still counts as started by Tessro even
    // where it cannot run; only cloud, tessro and stableAudio give false.
    return kind != EngineKind::cloud && kind != EngineKind::tessro && kind != EngineKind::stableAudio;
}

// A flux engine recorded at another computer's address exists here, while one recorded as on this
// computer does not, because flux does not run here.
bool existsHere(const Engine &engine) { return runsHere(engine.kind) || !engine.isOnThisMac(); }

bool listedFromStart(EngineKind kind)
{
    // Tests the built-in text kind, not `kind`: where it runs, nothing is listed from the start.
    // With the table above it does not run here, so exactly ollama, lmStudio and aceStep are
    // listed.
    if (runsHere(EngineKind::tessroText))
        return false;
    return kind == EngineKind::ollama || kind == EngineKind::lmStudio || kind == EngineKind::aceStep;
}

QString notHereText() { return QStringLiteral("gibt es für dieses System nicht"); }

QString startWay(EngineKind kind)
{
    // Shared first half of the hint; only ollama and lmStudio add their own alternative, and every
    // other kind gets an empty string.
    const QString engines = QStringLiteral("auf der Seite „Engines“ mit „Starten“ starten");
    switch (kind) {
    case EngineKind::ollama: return engines + QStringLiteral(" oder im Terminal „ollama serve“ ausführen.");
    case EngineKind::lmStudio: return engines + QStringLiteral(" oder in LM Studio den Server einschalten.");
    default: return {};
    }
}

// The space and the full stop are added here, so notHereText stays a bare fragment that can also
// stand beside a kind in a list.
QString notHereMessage(EngineKind kind)
{
    // A kind that cannot be here is never named: nothing of it is shown.
    return (runsHere(kind) ? title(kind) : QStringLiteral("Diese Engine")) + u' ' + notHereText() + u'.';
}

// Text and vision point to chat engines and offer installing or adding, while image, speech and
// transcription name only services or other computers and offer adding. Music names its own engine
// and offers installing or adding. A value outside the enum gives an empty string.
QString fromElsewhereText(Occasion occasion)
{
    const QString add = QStringLiteral("auf der Seite „Engines“ mit „Engine hinzufügen“ eintragen.");
    const QString installOrAdd = QStringLiteral("auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.");
    const QString fromChatEngines = QStringLiteral(" kommt hier von Ollama, LM Studio, einem Dienst oder einem anderen Rechner: ");
    const QString fromServices = QStringLiteral(" hier von einem Dienst oder einem anderen Rechner: ");
    switch (occasion) {
    case Occasion::text: return QStringLiteral("Text") + fromChatEngines + installOrAdd;
    case Occasion::vision: return QStringLiteral("Bilderkennung") + fromChatEngines + installOrAdd;
    case Occasion::image: return QStringLiteral("Bilder kommen") + fromServices + add;
    case Occasion::speech: return QStringLiteral("Sprache kommt") + fromServices + add;
    case Occasion::transcription: return QStringLiteral("Spracherkennung kommt") + fromServices + add;
    case Occasion::music:
        return QStringLiteral("Musik kommt hier von ACE-Step, einem Dienst oder einem anderen Rechner: ") + installOrAdd;
    }
    return {};
}

QString noEngineHere(Occasion occasion)
{
    QString work;
    switch (occasion) {
    case Occasion::text: work = QStringLiteral("Text"); break;
    case Occasion::vision: work = QStringLiteral("Bilderkennung"); break;
    case Occasion::image: work = QStringLiteral("Bilder"); break;
    case Occasion::speech: work = QStringLiteral("Sprache"); break;
    case Occasion::transcription: work = QStringLiteral("Spracherkennung"); break;
    case Occasion::music: work = QStringLiteral("Musik"); break;
    }
    // For a value outside the enum `work` stays empty and the sentence has a gap where the work
    // would be.
    return QStringLiteral("Für ") + work + QStringLiteral(" gibt es hier noch keine Engine.");
}

// For image this gives "Für Bilder gibt es hier noch keine Engine." followed by one space and the
// sentence from fromElsewhereText.
QString noEngineYet(Occasion occasion) { return noEngineHere(occasion) + u' ' + fromElsewhereText(occasion); }

QString noModelYet(Occasion occasion)
{
    // Uses the occasion's own title from Occasions, not the work word of noEngineHere, and puts it
    // in German quotation marks.
    return QStringLiteral("Für „") + Occasions::title(occasion)
        + QStringLiteral("“ ist kein Modell gewählt – auf der Seite „Anlässe“ eines wählen.");
}

QString noEngineWord(bool capital) { return capital ? QStringLiteral("Noch keine Engine") : QStringLiteral("noch keine Engine"); }

QString notHereFix(EngineKind kind, Occasion occasion)
{
    // A kind that cannot run here is not named at all and gets the generic occasion text. Only a
    // kind that runs here gets notHereMessage, which names it, plus the occasion's source
    // sentence.
    if (!runsHere(kind))
        return noEngineYet(occasion);
    return notHereMessage(kind) + u' ' + fromElsewhereText(occasion);
}

std::optional<Occasion> notHereOccasion(EngineKind kind)
{
    // Kinds that run here have no intended work, so callers get nullopt rather than a guess.
    if (runsHere(kind))
        return std::nullopt;
    switch (kind) {
    case EngineKind::flux: return Occasion::image;
    case EngineKind::mlxAudio: return Occasion::speech;
    case EngineKind::stableAudio: return Occasion::music;
    // The default covers tessroText and omlx, the two text kinds that do not run here.
    default: return Occasion::text;
    }
}

QString builtInTextMissing()
{
    // With runsHere as defined above this branch is not taken, so the answer is noEngineYet(text).
    if (runsHere(EngineKind::tessroText))
        return title(EngineKind::tessroText) + QStringLiteral(" ist nicht installiert (Seite „Engines“).");
    return noEngineYet(Occasion::text);
}

QString ffmpegMissing(const QString &extension)
{
    // The advice depends on whether the audio kind runs here. Here it does not, so
    // ffmpegMissing("mp3") ends with the package-manager hint.
    const QString way = runsHere(EngineKind::mlxAudio) ? title(EngineKind::mlxAudio) + QStringLiteral(" installieren.")
                                                       : QStringLiteral("ffmpeg über die Paketverwaltung installieren.");
    return QStringLiteral("Für ") + extension + QStringLiteral(" fehlt ffmpeg – als wav anfordern oder ") + way;
}

// The text is the same for every kind, so no kind is ever named in it.
QString notHereChooseOther(EngineKind kind)
{
    Q_UNUSED(kind)
    return QStringLiteral("Diese Engine ") + notHereText()
           + QStringLiteral(" – eine Engine wählen, die hier läuft, oder auf der Seite „Engines“ eine hinzufügen.");
}

} // namespace EngineKinds
