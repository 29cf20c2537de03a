#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// A failure of an engine worker; its text is shown to the user and written into
// the failed job as it is.
class WorkerError : public std::exception {
public:
    explicit WorkerError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// A start or request that was cancelled (the worker was stopped meanwhile).
class WorkerCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "abgebrochen"; }
};
