/*
 * Pairs a failure case with an optional message. The constructor stores the UTF-8 text of the
 * description, so `what()` can return a pointer that stays valid for the error's lifetime.
 */
#include "core/api/peers/PairError.h"

namespace Peers {

PairError::PairError(Case c, QString message) : m_case(c), m_message(std::move(message))
{
    // This text is computed once here because `what()` is noexcept and returns `constData()`. The
    // buffer must exist before anyone asks for it.
    m_utf8 = errorDescription().toUtf8();
}

QString PairError::errorDescription() const
{
    switch (m_case) {
    case Case::failed:
        return m_message;
    case Case::unreachable:
        return QStringLiteral("Dort antwortet kein Tessro. Adresse prüfen – und ob beide Rechner sich im Netz sehen.");
    case Case::denied:
        return QStringLiteral("Auf dem anderen Rechner wurde die Kopplung abgelehnt (oder niemand hat innerhalb von zwei "
                              "Minuten geantwortet).");
    case Case::busy:
        return QStringLiteral("Auf dem anderen Rechner wartet schon eine Kopplung. Gleich noch einmal versuchen.");
    }
    return m_message;
}

} // namespace Peers
