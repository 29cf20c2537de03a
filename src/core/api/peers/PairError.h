#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace Peers {

// Why pairing with another Tessro failed; the description is what the pairing
// view shows.
class PairError : public std::exception {
public:
    enum class Case { failed, unreachable, denied, busy };

    static PairError failed(const QString &message) { return PairError(Case::failed, message); }
    static PairError unreachable() { return PairError(Case::unreachable, {}); }
    static PairError denied() { return PairError(Case::denied, {}); }
    static PairError busy() { return PairError(Case::busy, {}); }

    Case kind() const { return m_case; }
    // The payload of `failed`, else the fixed text of the case.
    QString errorDescription() const;
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    PairError(Case c, QString message);

    Case m_case;
    QString m_message;
    QByteArray m_utf8;
};

} // namespace Peers
