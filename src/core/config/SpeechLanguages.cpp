/*
 * Holds the fixed table of speech languages and answers two lookups on it: the display name of a
 * code and a voice's sample sentence. The table is built once on first use and handed out by
 * reference. languageName scans it row by row, while voiceSampleText builds its own
 * code-to-sentence hash from it on its first call. At each %@, voiceSampleText fills in the voice
 * name, capitalised word by word.
 */
#include "core/config/SpeechLanguages.h"

#include <QHash>

namespace {

// Words are delimited by spaces, tabs and line breaks: the first letter of
// each is upper case, every other letter lower case.
QString capitalisedWords(const QString &text)
{
    // Reserving the input's size is enough, because each input character gives exactly one output
    // QChar.
    QString out;
    out.reserve(text.size());
    // Starts true so the first letter is upper case even without leading space; several spaces in
    // a row keep it true, so "anna  lena" gives "Anna  Lena".
    bool wordStart = true;
    for (const QChar c : text) {
        // Whitespace is copied as it is, so spacing and line breaks survive unchanged.
        if (c.isSpace()) {
            wordStart = true;
            out += c;
            continue;
        }
        // Only whitespace starts a word: "mAX von otto" gives "Max Von Otto", while "anne-marie"
        // gives "Anne-marie" because the hyphen is no space.
        out += wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return out;
}

} // namespace

const QList<SpeechLanguage> &speechLanguages()
{
    // A function-local static, built once on the first call and kept for the rest of the program,
    // so the returned reference stays valid. Every row's sentence holds one %@ where the voice
    // name goes.
    static const QList<SpeechLanguage> table{
        {QStringLiteral("de"), QStringLiteral("Deutsch"), QStringLiteral("Hallo, ich bin %@, und so klinge ich, wenn ich dir etwas vorlese.")},
        {QStringLiteral("en"), QStringLiteral("Englisch"), QStringLiteral("Hello, I'm %@, and this is how I sound when I read something to you.")},
        {QStringLiteral("fr"), QStringLiteral("Französisch"), QStringLiteral("Bonjour, je m'appelle %@, et voici ma voix quand je te lis quelque chose.")},
        {QStringLiteral("es"), QStringLiteral("Spanisch"), QStringLiteral("Hola, soy %@, y así sueno cuando te leo algo en voz alta.")},
        {QStringLiteral("it"), QStringLiteral("Italienisch"), QStringLiteral("Ciao, sono %@, e questa è la mia voce quando ti leggo qualcosa.")},
        {QStringLiteral("pt"), QStringLiteral("Portugiesisch"), QStringLiteral("Olá, eu sou %@, e é assim que eu soo quando leio algo para você.")},
        {QStringLiteral("nl"), QStringLiteral("Niederländisch"), QStringLiteral("Hallo, ik ben %@, en zo klink ik als ik je iets voorlees.")},
        {QStringLiteral("pl"), QStringLiteral("Polnisch"), QStringLiteral("Cześć, jestem %@, i tak brzmię, kiedy czytam ci coś na głos.")},
        {QStringLiteral("cs"), QStringLiteral("Tschechisch"), QStringLiteral("Ahoj, jsem %@, a takhle zním, když ti něco předčítám.")},
        {QStringLiteral("da"), QStringLiteral("Dänisch"), QStringLiteral("Hej, jeg hedder %@, og sådan lyder jeg, når jeg læser noget højt for dig.")},
        {QStringLiteral("sv"), QStringLiteral("Schwedisch"), QStringLiteral("Hej, jag heter %@, och så här låter jag när jag läser något för dig.")},
        {QStringLiteral("no"), QStringLiteral("Norwegisch"), QStringLiteral("Hei, jeg heter %@, og slik høres jeg ut når jeg leser noe for deg.")},
        {QStringLiteral("fi"), QStringLiteral("Finnisch"), QStringLiteral("Hei, olen %@, ja tältä kuulostan, kun luen sinulle jotakin ääneen.")},
        {QStringLiteral("el"), QStringLiteral("Griechisch"), QStringLiteral("Γεια σου, είμαι η φωνή %@, και έτσι ακούγομαι όταν σου διαβάζω κάτι.")},
        {QStringLiteral("tr"), QStringLiteral("Türkisch"), QStringLiteral("Merhaba, ben %@, sana bir şey okuduğumda sesim böyle çıkıyor.")},
        {QStringLiteral("ru"), QStringLiteral("Russisch"), QStringLiteral("Привет, я %@, и вот так звучит мой голос, когда я читаю тебе вслух.")},
        {QStringLiteral("uk"), QStringLiteral("Ukrainisch"), QStringLiteral("Привіт, я %@, і ось так звучить мій голос, коли я читаю тобі вголос.")},
        {QStringLiteral("ar"), QStringLiteral("Arabisch"), QStringLiteral("مرحبًا، أنا %@، وهكذا يبدو صوتي عندما أقرأ لك شيئًا.")},
        {QStringLiteral("he"), QStringLiteral("Hebräisch"), QStringLiteral("שלום, אני %@, וכך נשמע הקול שלי כשאני מקריא לך משהו.")},
        {QStringLiteral("fa"), QStringLiteral("Persisch"), QStringLiteral("سلام، من %@ هستم و وقتی برایت چیزی می\u200Cخوانم صدایم این\u200Cطور است.")},
        {QStringLiteral("hi"), QStringLiteral("Hindi"), QStringLiteral("नमस्ते, मैं %@ हूँ, और जब मैं आपको कुछ पढ़कर सुनाती हूँ तो मेरी आवाज़ ऐसी लगती है।")},
        {QStringLiteral("zh"), QStringLiteral("Chinesisch"), QStringLiteral("你好，我是%@，这就是我给你朗读时的声音。")},
        {QStringLiteral("ja"), QStringLiteral("Japanisch"), QStringLiteral("こんにちは、%@です。何かを読み上げるとき、私はこんな声です。")},
        {QStringLiteral("ko"), QStringLiteral("Koreanisch"), QStringLiteral("안녕하세요, 저는 %@입니다. 제가 무언가를 읽어 드릴 때 이런 목소리예요.")},
        {QStringLiteral("vi"), QStringLiteral("Vietnamesisch"), QStringLiteral("Xin chào, tôi là %@, và đây là giọng của tôi khi đọc cho bạn nghe.")},
        {QStringLiteral("th"), QStringLiteral("Thai"), QStringLiteral("สวัสดี ฉันชื่อ %@ นี่คือเสียงของฉันเวลาอ่านอะไรให้คุณฟัง")},
        {QStringLiteral("id"), QStringLiteral("Indonesisch"), QStringLiteral("Halo, saya %@, dan beginilah suara saya saat membacakan sesuatu untukmu.")},
    };
    return table;
}

// Linear scan in table order with exact comparison, so "DE" or "de-DE" find no row and come back
// unchanged.
QString languageName(const QString &code)
{
    for (const SpeechLanguage &language : speechLanguages())
        if (language.code == code)
            return language.name;
    return code;
}

std::optional<QString> voiceSampleText(const QString &voiceName, const QString &code)
{
    // Built once from the table the first time a sample is asked for; if a code appeared in two
    // rows, insert would keep only the later sentence.
    static const QHash<QString, QString> sentences = [] {
        QHash<QString, QString> byCode;
        // Room for the 27 rows of the table.
        byCode.reserve(27);
        for (const SpeechLanguage &language : speechLanguages())
            byCode.insert(language.code, language.sampleSentence);
        return byCode;
    }();
    const auto found = sentences.constFind(code);
    if (found == sentences.constEnd())
        return std::nullopt;
    // Copied first, because replace changes its own string in place and the shared hash entry must
    // stay as it is.
    QString sentence = *found;
    // Replaces every %@; voice "greta" with code "en" gives the English sentence with "Greta" in
    // the gap.
    return sentence.replace(QStringLiteral("%@"), capitalisedWords(voiceName));
}
