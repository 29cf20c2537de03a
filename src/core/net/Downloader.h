#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CancelToken;

// One file transfer into a destination file. The bytes arrive in a temporary
// file beside the destination and take its place only when the transfer is
// complete, so a failed or cancelled transfer leaves nothing at the destination.
namespace Downloader {

// Receives received / expected bytes (only when the server names a length of at
// least one byte), on the calling thread.
using Progress = std::function<void(double fraction)>;

// Downloads `source` (http or https, redirects that stay as safe followed) into
// `destination` and returns the destination. It fails with SetupTools::SetupError
// on a transport failure, an answer other than 2xx, or, when `expectedSize` is
// above 0, on any other length; with SetupTools::Cancelled when `token` is
// cancelled before, during or after the transfer. In every failure the
// destination holds no file afterwards.
QCoro::Task<QString> download(QUrl source, QString destination, Progress progress,
                              std::shared_ptr<CancelToken> token, std::optional<qint64> expectedSize = std::nullopt);

} // namespace Downloader
