/*
 * Keeps a count of held places for each client, plus their total, and derives each client's fair
 * share from how many clients hold any. ask and aboveShare both go through shareOf, which counts
 * the asking client even when it holds nothing yet.
 */
#include "core/net/ClientShares.h"

#include <QtGlobal>
#include <algorithm>

int ClientShares::placesFor(int table, int perAddress)
{
    // A table of 64 with 16 per address leaves 16 - 8 = 8 places. A table of 8 with 1 per address
    // still leaves 1.
    return qMax(1, qMin(table, perAddress) - table / 8);
}

int ClientShares::shareOf(const QString &client, int places) const
{
    const int clients = int(m_holding.size()) + (holding(client) == 0 ? 1 : 0);
    // Room is left for one client more: 2 clients among 12 places get 12 / 3 = 4 each, and a lone
    // client gets half.
    return qMax(1, places / (clients + 1));
}

ClientShares::Verdict ClientShares::ask(const QString &client, int places) const
{
    if (holding(client) >= shareOf(client, places))
        return Verdict::OwnPlace;
    return m_total < places ? Verdict::Take : Verdict::OtherPlace;
}

std::vector<QString> ClientShares::aboveShare(const QString &client, int places) const
{
    const int share = shareOf(client, places);
    std::vector<std::pair<int, QString>> above;
    for (const auto &[name, held] : m_holding)
        if (held > share && name != client)
            above.emplace_back(held, name);
    std::stable_sort(above.begin(), above.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<QString> names;
    names.reserve(above.size());
    for (auto &[held, name] : above)
        names.push_back(std::move(name));
    return names;
}

void ClientShares::take(const QString &client)
{
    ++m_holding[client];
    ++m_total;
}

void ClientShares::giveBack(const QString &client)
{
    const auto it = m_holding.find(client);
    if (it == m_holding.end())
        return;
    --m_total;
    if (--it->second <= 0)
        m_holding.erase(it);
}

int ClientShares::holding(const QString &client) const
{
    const auto it = m_holding.find(client);
    return it == m_holding.end() ? 0 : it->second;
}
