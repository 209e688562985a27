#pragma once

#include "session.h"

#include <optional>

// The box's unit of work. It begins at the box's first write, so that the session is held only
// while the box writes, and it is committed once, before the line hears the answer; a unit that
// goes out of scope uncommitted rolls back everything the box wrote.
class BoxUnit {
public:
    explicit BoxUnit(Session& session) : m_session(session) {}

    void begin() {
        if (!m_transaction)
            m_transaction.emplace(m_session);
    }
    // Whether other stations write to the database at the same time, as on a plant's server: the
    // box's unit then begins before its checks, which lock the rows they decide by.
    bool shared() const { return m_session.target() == dialect::Target::Postgres; }

    void commit() {
        if (m_transaction) {
            m_transaction->commit();
            m_transaction.reset();
        }
    }

private:
    Session& m_session;
    std::optional<Transaction> m_transaction;
};
