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
