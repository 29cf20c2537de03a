#pragma once

#include "core/config/Engine.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CancelToken;

// An oMLX server: its admin API, its restart, and the model downloader that
// fills a model folder from the model hub (also the built-in text engine's,
// which is an oMLX server too). Its files are OMLXInstall's.
namespace OMLX {

using Report = std::function<void(std::optional<double>, QString)>;

// Asks the server at `base` ("http://127.0.0.1:8000") to re-read its models:
// a login with the admin key, then the reload in the login's session. True
// when both answered 200; never fails.
QCoro::Task<bool> reload(QString base, QString key);
// The base address of the built-in text engine, an oMLX server of our own.
QString textEngineBase();
// Re-reads the models of an oMLX engine: through the admin API when it has a
// key, else with its tool ("restart --timeout 90"); nothing without either.
// Fails with the tool run's error or Cancelled.
QCoro::Task<void> restart(Engine engine, std::shared_ptr<CancelToken> token);
// Downloads a hub repository ("owner/name") into <folder>/<repo>: the files
// arrive in <folder>/.tessro-partial/<repo>, at most three at a time, each
// kept there once complete, so a later attempt fetches only what is missing;
// the finished folder then takes the place of the old one as a whole.
// Reports ("<received> von <total>", fraction up to 0.99 or none). Throws
// SetupTools::SetupError ("Hugging Face kennt <repo> nicht oder antwortet
// nicht." for an id or list that is not usable) or Cancelled.
QCoro::Task<void> downloadModel(QString repo, QString folder, Report report, std::shared_ptr<CancelToken> token);

} // namespace OMLX
