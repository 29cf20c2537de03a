#include "core/api/FileRoute.h"
#include "core/gateway/ApiError.h"

#include "core/config/Settings.h"

#include "core/api/media/MediaRouteHelpers.h"
#include "core/net/StreamWriter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <QCoroTimer>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace FileRoute {

namespace {

int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding of the whole text; the text as it came when it holds a
// "%" without two hex digits or decodes to bytes that are not UTF-8.
QString percentDecoded(const QString &text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        if (i + 2 >= utf8.size())
            return text;
        const int high = hexValue(uchar(utf8.at(i + 1)));
        const int low = hexValue(uchar(utf8.at(i + 2)));
        if (high < 0 || low < 0)
            return text;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return text;
    return decoded;
}

bool partAllowed(const QString &part)
{
    if (part.isEmpty() || part.startsWith(QLatin1Char('.')))
        return false;
    for (const char32_t u : part.toUcs4()) {
        if (u == '-' || u == '_' || u == '.' || u == ' ')
            continue;
        const QChar::Category category = QChar::category(u);
        const bool letterMarkDigit = QChar::isLetterOrNumber(u) || category == QChar::Mark_NonSpacing
            || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
        if (!letterMarkDigit)
            return false;
    }
    return true;
}

QString extensionOf(const QString &name)
{
    const QString last = name.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1).toLower();
}

bool isImageExtension(const QString &e)
{
    return e == QLatin1String("png");
}

bool isAudioExtension(const QString &e)
{
    return e == QLatin1String("mp3") || e == QLatin1String("wav") || e == QLatin1String("flac")
        || e == QLatin1String("opus");
}

// Files up to this size are answered from memory; larger ones are read from
// disk slice by slice while the client takes them.
constexpr qint64 InMemoryLimit = 1024 * 1024;
constexpr qint64 SliceSize = 256 * 1024;

// An open file read from worker threads by position (pread), so reads need
// no shared file offset and no object of the main thread.
struct ReadOnlyFile {
    int fd = -1;
    explicit ReadOnlyFile(const QString &path) : fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    // Up to `size` bytes from `offset`; empty at the end or on an error.
    QByteArray read(qint64 offset, qint64 size) const
    {
        QByteArray bytes(size, Qt::Uninitialized);
        qint64 got = 0;
        while (got < size) {
            const ssize_t count = ::pread(fd, bytes.data() + got, size_t(size - got), off_t(offset + got));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            got += count;
        }
        bytes.truncate(got);
        return bytes;
    }
};

// Sends `length` bytes of the file at `path` raw, one slice at a time. The
// slices are read on worker threads, the next one while the last is sent,
// so a cold disk never holds the main thread, and the loop gets its turn
// between slices even when the peer takes every byte at once. A file that
// shrank or cannot be read ends the answer short (the connection closes
// after it).
QCoro::Task<void> sendFile(QString path, qint64 length, std::shared_ptr<StreamWriter> writer)
{
    const auto file = std::make_shared<const ReadOnlyFile>(path);
    if (file->fd < 0)
        co_return;
    const auto readAt = [file, length](qint64 offset) {
        return QtConcurrent::run([file, offset, size = std::min(length - offset, SliceSize)] {
            return file->read(offset, size);
        });
    };
    qint64 offset = 0;
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    QFuture<QByteArray> reading = readAt(offset);
    for (;;) {
        // A read already done would resume at once, and a peer that takes every
        // byte at once would then hold the loop for the whole file: one turn first.
        if (reading.isFinished())
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        QByteArray slice = co_await reading;
        if (slice.isEmpty())
            co_return;
        offset += slice.size();
        const bool more = offset < length;
        if (more)
            reading = readAt(offset);
        const bool sent = co_await writer->send(std::move(slice));
        if (!more)
            co_return;
        if (!sent) {
            // The read under way finishes before its file may go.
            co_await reading;
            co_return;
        }
    }
}

} // namespace

std::optional<QString> checkedName(const QString &rest)
{
    const QString name = percentDecoded(rest);
    const QString extension = extensionOf(name);
    if (!isImageExtension(extension) && !isAudioExtension(extension))
        return std::nullopt;
    const QStringList parts = name.split(QLatin1Char('/'));
    if (parts.isEmpty() || parts.size() > 4)
        return std::nullopt;
    for (const QString &part : parts)
        if (!partAllowed(part))  // refuses "", ".", "..", hidden names, "\\", NUL and other characters
            return std::nullopt;
    return name;
}

std::optional<QString> resolveInside(const QString &folder, const QString &name)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return std::nullopt;
    const QFileInfo candidate(root + QLatin1Char('/') + name);
    const QString resolved = candidate.canonicalFilePath();  // every link followed
    if (resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    const QFileInfo target(resolved);
    if (!target.isFile())
        return std::nullopt;
    return resolved;
}

HttpResponse serve(const QString &rest, const QString &imageFolder, const QString &audioFolder)
{
    const std::optional<QString> name = checkedName(rest);
    if (!name)
        return ApiError(400, QStringLiteral("Ungueltiger Dateiname.")).response();
    const QString extension = extensionOf(*name);
    const QString folder = isImageExtension(extension) ? imageFolder : audioFolder;
    const std::optional<QString> path = resolveInside(folder, *name);
    const auto notFound = [] { return ApiError(404, QStringLiteral("Datei nicht gefunden.")).response(); };
    if (!path)
        return notFound();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return notFound();
    HttpResponse answer;
    answer.status = 200;
    answer.contentType = contentTypeForExtension(extension);
    if (file.size() > InMemoryLimit) {
        answer.streamLength = file.size();
        answer.stream = [path = *path, length = file.size()](std::shared_ptr<StreamWriter> writer) {
            return sendFile(path, length, std::move(writer));
        };
        return answer;
    }
    answer.body = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return notFound();
    return answer;
}

} // namespace FileRoute

HttpResponse serveFileRoute(const QString &rest)
{
    return FileRoute::serve(rest, Settings::imageFolder(), Settings::audioFolder());
}
