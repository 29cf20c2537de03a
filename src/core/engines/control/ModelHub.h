#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The model hub (Hugging Face; TESSRO_MODEL_HUB replaces its address in tests):
// repository ids, file lists and addresses.
namespace ModelHub {

struct File {
    QString name;   // path inside the repository ("weights/w.bin")
    qint64 size = 0;  // 0 when the hub names none
    bool operator==(const File &) const = default;
};

// https://huggingface.co, or TESSRO_MODEL_HUB.
QString site();
// The short host Ollama pulls hub repositories from ("hf.co").
QString shortHost();
// "owner/name", each of the two made of letters, digits, ".", "_" and "-",
// neither "." nor "..".
bool isRepositoryID(const QString &id);
// A file's path inside a repository: relative, no empty, "." or ".." piece, no
// backslash or control character.
bool isRelativeName(const QString &name);
// site/<repo>/resolve/main/<name>
QString fileAddress(const QString &repo, const QString &name);

// The repository's files as the hub lists them (/api/models/<repo>?blobs=true),
// every entry with a text "rfilename", in list order. Nothing when the id is
// no repository id, the hub does not answer, or the answer holds no list of
// objects under "siblings"; nothing as well when a listed name would leave the
// repository's folder.
QCoro::Task<std::optional<QList<File>>> files(QString repo);
// The sum of the listed sizes; 0 when the list cannot be had.
QCoro::Task<double> modelSize(QString repo);

} // namespace ModelHub
