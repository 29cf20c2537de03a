/*
 * Builds the fixed German texts of the engine pages from an engine's kind, its name and whether it
 * is on this computer. Paths from the data folder, the settings, oMLX's install helper and
 * EngineControl are spliced in at call time. helpText is the core: engineFooter reuses it for
 * remote services and engines elsewhere, while runningText, the models texts and the uninstall
 * texts each switch on the kind and fall back to a default branch. Nothing is cached, so a text
 * always shows the paths as they are when it is asked for.
 */
#include "ui/pages/engines/EngineTexts.h"

#include "core/config/EnginePlatform.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/installs/OMLXInstall.h"
#include "core/platform/DataFolder.h"
#include "ui/widgets/Quote.h"

#include <QDir>

namespace EngineTexts {

namespace {
// The leading space is part of the text because engineFooter appends it directly after a sentence,
// giving "… Satz. Änderungen gelten sofort." Every footer branch ends with it.
const QString immediate = QStringLiteral(" Änderungen gelten sofort.");

// A path in the home folder as its user writes it: "~/.local/bin/ollama".
QString withTilde(const QString &path)
{
    const QString home = QDir::homePath();
    // The path must continue with a slash after the home folder, so with home /home/ab a sibling
    // /home/abc/x is left as it is, and the home folder alone is not shortened. Example: home
    // /home/u (7 characters) and path /home/u/.local/bin/ollama; mid(7) gives /.local/bin/ollama,
    // so the result is ~/.local/bin/ollama.
    return path.startsWith(home + u'/') ? u'~' + path.mid(home.size()) : path;
}
} // namespace

// These are example values. helpText's cloud sentence quotes both addresses and names only the
// first with its service name.
QString firstExampleAddress() { return QStringLiteral("https://api.openai.com/v1"); }
QString firstExampleName() { return QStringLiteral("OpenAI"); }
QString secondExampleAddress() { return QStringLiteral("https://openrouter.ai/api/v1"); }

QString helpText(const Engine &engine)
{
    // Kinds reached over the network are answered before the location check, because their text
    // does not depend on where the engine runs. The tessro text splices in this engine's name,
    // since that is the name the user picks on the occasions page; the cloud text explains the
    // address, the key and the provider switch.
    switch (engine.kind) {
    case EngineKind::tessro:
        return QStringLiteral("Anlässe hier können auf Anlässe dort zeigen (Seite „Anlässe“, Engine „") + engine.name
               + QStringLiteral("“). Den Schlüssel dort unter „Anwendungen“ anlegen. Beide Rechner müssen sich erreichen – im "
                                "selben Netz oder über ein VPN wie Tailscale.");
    case EngineKind::cloud:
        return QStringLiteral("Adresse und Schlüssel des Dienstes eintragen – seine OpenAI-Adresse, etwa ") + firstExampleAddress()
               + QStringLiteral(" (") + firstExampleName() + QStringLiteral("), ") + secondExampleAddress()
               + QStringLiteral(" oder die eines anderen Rechners. „Externer Anbieter“ an: ein kommerzieller Dienst – Anfragen "
                                "kosten und gehen an Dritte. Aus: ein anderer Rechner, etwa der eines Freundes. Im Bereich „API“ "
                                "und im Protokoll steht bei jeder Anfrage die Engine.");
    default: break;
    }
    // Any other engine not on this computer gets one line: it is installed and started there, and
    // is only probed from here. Every per-kind text below describes a local install.
    if (!engine.isOnThisMac())
        return QStringLiteral("Auf einem anderen Rechner: dort installieren und starten; Tessro prüft nur, ob sie antwortet.");
    // What it would do is of no use here; what does the work instead is.
    if (const auto occasion = EngineKinds::notHereOccasion(engine.kind))
        return EngineKinds::notHereFix(engine.kind, *occasion);
    // This switch is reached only for engines on this computer whose kind runs here. Each case
    // names where its program or environment lives, joining a data-folder path with a fixed
    // subfolder such as "/Text" or "/ACE-Step".
    switch (engine.kind) {
    case EngineKind::tessroText:
        return QStringLiteral("Eingebaut: oMLX 0.7.0 in eigener Python-Umgebung (") + DataFolder::engines()
               + QStringLiteral("/Text). Der Dienst startet beim ersten Textauftrag, endet mit Tessro und gibt Modelle nach der "
                                "Ruhezeit frei. Modelle liegen in ")
               + DataFolder::models() + QStringLiteral("/Text; Protokoll: ") + DataFolder::logs()
               + QStringLiteral("/text-engine.log.");
    case EngineKind::lmStudio:
        return QStringLiteral("LM Studio ist ein AppImage (~/Applications/LM-Studio.AppImage); Tessro startet seinen Server "
                              "und lädt die Modelle. LM Studio bleibt daneben direkt erreichbar (Port 1234). Diese Anfragen "
                              "sieht Tessro nicht.");
    case EngineKind::ollama: {
        // Where it is: the program found (also at Tessro's earlier place), else where Tessro installs it.
        const std::optional<QString> program = EngineControl::ollamaProgram();
        // There are two wordings. With a program found, the text says it is here at that path and
        // started when needed; otherwise it gives the install path with "installiert und bei
        // Bedarf gestartet". Both paths pass through withTilde, so a program under the home folder
        // reads as ~/… rather than its full path.
        const QString where = program ? QStringLiteral("hier ") + withTilde(*program) + QStringLiteral(", von Tessro bei Bedarf gestartet")
                                      : QStringLiteral("von Tessro nach ") + withTilde(EngineControl::ollamaInstallPath())
                                            + QStringLiteral(" installiert und bei Bedarf gestartet");
        return QStringLiteral("Ollama ist ein Programm (ollama serve), ") + where
               + QStringLiteral(" – oder ein Systemdienst, den das System startet. Es bleibt daneben direkt erreichbar (Port "
                                "11434).");
    }
    // The model folder is read from OMLXInstall, not from the data folder, so the text follows
    // wherever that helper says oMLX keeps its models.
    case EngineKind::omlx:
        return QStringLiteral("oMLX läuft als Systembereich-App (Port 8000) und bleibt daneben direkt erreichbar; Verwaltung im "
                              "Browser unter /admin. Modelle liegen in ")
               + OMLXInstall::modelFolder() + u'.';
    case EngineKind::flux:
        return QStringLiteral("Eigenes Programm in ") + Settings::fluxAppPath()
               + QStringLiteral("; startet beim ersten Bild, endet nach der Ruhezeit und gibt dann allen Speicher frei.");
    case EngineKind::mlxAudio:
        return QStringLiteral("Python-Umgebung in ") + DataFolder::python()
               + QStringLiteral("; der Dienst startet beim ersten Tonauftrag und endet nach der Ruhezeit.");
    case EngineKind::aceStep:
        return QStringLiteral("Eigene Python-Umgebung in ") + DataFolder::engines()
               + QStringLiteral("/ACE-Step; der Dienst startet beim ersten Musikauftrag (lädt dann einige Minuten) und endet "
                                "nach der Ruhezeit.");
    case EngineKind::stableAudio:
        return QStringLiteral("Eigene Python-Umgebung in ") + DataFolder::engines()
               + QStringLiteral("/StableAudio3; rechnet je Auftrag in einem eigenen Prozess und hält danach nichts im Speicher.");
    // Any kind without its own wording here gives an empty help text.
    default: return {};
    }
}

QString engineFooter(const Engine &engine)
{
    // A remote service's footer is its full help text, because that carries the address and key
    // instructions. An engine on this computer gets only its kind's summary. An engine elsewhere
    // gets the summary, a space and the one-line remote help.
    if (engine.kind == EngineKind::cloud)
        return helpText(engine) + immediate;
    if (engine.isOnThisMac())
        return EngineKinds::summary(engine.kind) + immediate;
    return EngineKinds::summary(engine.kind) + u' ' + helpText(engine) + immediate;
}

QString runningText(const Engine &engine, bool running, bool reachable)
{
    // This check runs before the per-kind texts. A stopped engine on this computer whose kind has
    // no program for this system says so, instead of a promise such as "startet beim ersten Bild"
    // that would never come true. A running engine still falls through to its normal text.
    if (!running && engine.isOnThisMac() && !EngineKinds::runsHere(engine.kind))
        return QStringLiteral("nein – ") + EngineKinds::notHereText();
    // Built-in services that start on demand describe their stopped state by what starts them.
    // stableAudio keeps no lasting service, so it reports only work in progress. Every other kind
    // ignores running and reports reachability.
    switch (engine.kind) {
    case EngineKind::tessroText:
        return running ? QStringLiteral("Dienst läuft") : QStringLiteral("nein – startet beim ersten Textauftrag");
    case EngineKind::flux: return running ? QStringLiteral("Tessro FLUX läuft") : QStringLiteral("nein – startet beim ersten Bild");
    case EngineKind::mlxAudio:
        return running ? QStringLiteral("Audiodienst läuft") : QStringLiteral("nein – startet beim ersten Auftrag");
    case EngineKind::aceStep:
        return running ? QStringLiteral("ACE-Step-Dienst läuft") : QStringLiteral("nein – startet beim ersten Musikauftrag");
    case EngineKind::stableAudio: return running ? QStringLiteral("rechnet gerade") : QStringLiteral("nur während eines Auftrags");
    default: return reachable ? QStringLiteral("ja, antwortet") : QStringLiteral("nein");
    }
}

QString dialectLabel(ImageDialect dialect)
{
    switch (dialect) {
    case ImageDialect::automatic: return QStringLiteral("automatisch");
    case ImageDialect::images: return QStringLiteral("Bilder-Schnittstelle (/images/generations)");
    case ImageDialect::chat: return QStringLiteral("Chat mit Bildausgabe (/chat/completions)");
    }
    // This is reached only for a value that is none of the three enumerators; it gives an empty
    // label.
    return {};
}

QString modelsHeader(EngineKind kind)
{
    // A paired tessro engine lists the other side's occasions, not models, so its header differs.
    // modelsFooter's tessro case matches it.
    switch (kind) {
    case EngineKind::tessro: return QStringLiteral("Anlässe dort");
    case EngineKind::cloud: return QStringLiteral("Modelle des Dienstes");
    default: return QStringLiteral("Modelle");
    }
}

QString ollamaLibrary() { return QStringLiteral("https://ollama.com/library"); }

QString modelsFooter(const Engine &engine)
{
    switch (engine.kind) {
    case EngineKind::tessro: return QStringLiteral("Die Anlässe des anderen Tessro – auf sie kann ein Anlass hier zeigen.");
    case EngineKind::cloud:
        // The engine's name is spliced into the path the sentence describes (page, engine, model),
        // so it names the entry exactly as the occasions page shows it.
        return QStringLiteral("Was der Dienst anbietet. Welches Modell rechnet, legst du je Anlass fest: Seite „Anlässe“ → Engine „")
               + engine.name
               + QStringLiteral("“ → Modell. Nur Namen aus dieser Liste nehmen – Abacus etwa ersetzt unbekannte stillschweigend; "
                                "dort wählt „route-llm“ selbst.");
    case EngineKind::ollama:
        return QStringLiteral("Namen aus der Bibliothek auf ") + ollamaLibrary() + QStringLiteral(", etwa qwen3:8b oder gemma3:12b.");
    case EngineKind::omlx:
    case EngineKind::tessroText:
        return QStringLiteral("Ein MLX-Modell auf Hugging Face (Anbieter/Name), etwa aus der Suche. Tessro lädt es in den "
                              "Modellordner und lässt es neu einlesen.");
    // Every kind without its own case gets the lmStudio search hint. loadPlaceholder's default
    // gives the matching lmStudio-style example.
    default: return QStringLiteral("Namen aus der Suche in LM Studio, etwa qwen/qwen3.5-9b.");
    }
}

QString noModelsText(bool answered, const QString &state)
{
    // Example: answered false with state "nicht erreichbar" gives "– (nicht erreichbar)". When
    // answered is true the state is not used.
    return answered ? QStringLiteral("keine Modelle") : QStringLiteral("– (") + state + u')';
}

QString loadPlaceholder(EngineKind kind)
{
    // These examples follow modelsFooter: omlx and tessroText share the provider/name style, and
    // everything else gets the lmStudio style.
    switch (kind) {
    case EngineKind::ollama: return QStringLiteral("etwa qwen3:8b");
    case EngineKind::omlx:
    case EngineKind::tessroText: return QStringLiteral("etwa mlx-community/Qwen3-8B-4bit");
    default: return QStringLiteral("etwa qwen/qwen3.5-9b");
    }
}

QString deleteMessage(const QStringList &users)
{
    // With no users, only the Trash sentence is given. With users, their names are joined by ", "
    // and passed as one string to Quote::inLine, so users A and B give a single quoted "A, B".
    if (users.isEmpty())
        return QStringLiteral("Das Modell kommt in den Papierkorb. Der Platz wird frei, sobald er geleert ist.");
    return QStringLiteral("Genutzt von ") + Quote::inLine(users.join(QStringLiteral(", ")))
           + QStringLiteral(" – diese Anlässe funktionieren danach nicht mehr, bis sie ein anderes Modell bekommen. Das Modell "
                            "kommt in den Papierkorb.");
}

QString uninstallKindText(EngineKind kind)
{
    // The quoted button titles inside these texts must match the titles the uninstall dialog
    // offers. uninstallDeepAction supplies the deeper one.
    switch (kind) {
    case EngineKind::tessroText:
        return QStringLiteral("Die Python-Umgebung kommt in den Papierkorb; danach rechnet Tessro Text nicht mehr. „Nur die "
                              "Engine“ lässt die Modelle in ")
               + DataFolder::models() + QStringLiteral("/Text liegen.");
    case EngineKind::lmStudio:
        return QStringLiteral("Das AppImage kommt in den Papierkorb. „Nur die Engine“ lässt die Modelle in ~/.lmstudio liegen – nach "
                              "einer Neuinstallation sind sie wieder da. „Engine, Modelle und Daten“ nimmt auch Modelle, Chats "
                              "und Einstellungen von LM Studio mit. Wer von außen direkt auf LM Studio zugreift, erreicht es "
                              "danach nicht mehr.");
    case EngineKind::ollama:
        return QStringLiteral("Das Programm kommt in den Papierkorb. „Nur die Engine“ lässt die Modelle in ~/.ollama liegen.");
    case EngineKind::omlx:
        return QStringLiteral("Die App kommt in den Papierkorb. „Nur die Engine“ lässt die Modelle in ") + OMLXInstall::modelFolder()
               + QStringLiteral(" liegen.");
    case EngineKind::flux:
        return QStringLiteral("Das Programm Tessro FLUX kommt in den Papierkorb; danach erzeugt Tessro keine Bilder mehr. „Nur die "
                              "Engine“ lässt die Bildmodelle (rund 8 GB) liegen – nach einer Neuinstallation sind sie wieder da.");
    case EngineKind::mlxAudio:
        return QStringLiteral("Die Python-Umgebung kommt in den Papierkorb; Sprache, Spracherkennung und Musik gehen danach nicht "
                              "mehr. „Nur die Engine“ lässt die Tonmodelle liegen. Eigene Stimmen bleiben erhalten.");
    case EngineKind::aceStep:
        return QStringLiteral("Der Ordner von ACE-Step kommt in den Papierkorb – samt seinen Modellen (rund 8 GB), die darin "
                              "liegen.");
    case EngineKind::stableAudio:
        return QStringLiteral("Der Ordner von Stable Audio kommt in den Papierkorb. „Nur die Engine“ lässt die Modelle im "
                              "Zwischenspeicher liegen.");
    default: return {};
    }
}

QString uninstallMessage(EngineKind kind, const QStringList &users)
{
    // Paragraphs are separated by blank lines. The kind's text comes first, then the users
    // paragraph only when some occasion uses the engine, and the Trash sentence always comes last.
    QString text = uninstallKindText(kind);
    if (!users.isEmpty())
        text += QStringLiteral("\n\nGenutzt von ") + Quote::inLine(users.join(QStringLiteral(", ")))
                + QStringLiteral(" – diese Anlässe brauchen danach eine andere Engine.");
    return text + QStringLiteral("\n\nAlles lässt sich aus dem Papierkorb zurückholen; Platz wird erst beim Leeren frei.");
}

QString uninstallDeepAction(EngineKind kind)
{
    // Only lmStudio's deep removal also takes its chats and settings, so only its title adds
    // "Daten", matching the lmStudio wording in uninstallKindText.
    return kind == EngineKind::lmStudio ? QStringLiteral("Engine, Modelle und Daten") : QStringLiteral("Engine und Modelle");
}

} // namespace EngineTexts
