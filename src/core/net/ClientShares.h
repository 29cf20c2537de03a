#pragma once

#include <QString>
#include <map>
#include <vector>

// The connection places known clients hold, and who gives one up when a
// client asks for one more. Known clients together hold at most `places`,
// fewer than the table, so /health and a new client always find one; each
// holds at most half of them while it is the only one, else an equal part
// with room for one more client (places / (clients + 1)), as the text slots
// are shared. A client that arrives while earlier ones hold more than the
// shares of today takes its places from the one holding the most above its
// share: arrival order does not decide who holds what.
class ClientShares {
public:
    // The places a table of `table` connections, of which one address holds
    // at most `perAddress`, leaves to known clients together: an eighth of
    // the table fewer than one address may hold, so even an address whose
    // every place is a known client's has room for others (a /health on the
    // same computer), and the table keeps that eighth and more for addresses
    // that hold none. At least 1.
    static int placesFor(int table, int perAddress);

    // What `client` may do to hold one place more among `places`.
    enum class Verdict {
        Take,       // a place is free within its share
        OwnPlace,   // it holds its share: one of its own connections that may go makes room, else it is refused
        OtherPlace, // within its share, but the places are taken: one of its own that may go, else a client
                    // above its share gives one up (aboveShare), else it is refused
    };
    Verdict ask(const QString &client, int places) const;
    // The clients holding more than the share `client` would have now, most places first.
    std::vector<QString> aboveShare(const QString &client, int places) const;
    // The share of `client` if it asks now (it counts among the clients).
    int shareOf(const QString &client, int places) const;

    void take(const QString &client);
    void giveBack(const QString &client);
    int holding(const QString &client) const;
    int total() const { return m_total; }

private:
    std::map<QString, int> m_holding;  // clients holding any
    int m_total = 0;
};
