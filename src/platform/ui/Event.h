#pragma once

#include <QtGlobal>
#include <functional>
#include <utility>
#include <vector>

namespace Tolvane::Platform {

// Identifies one subscription to an event, for removing it again.
struct EventToken {
    quint64 value = 0;
    explicit operator bool() const { return value != 0; }
    friend bool operator==(const EventToken &, const EventToken &) = default;
};

// A platform event: handlers called in subscription order with the sender and the
// event arguments. A plain list rather than a Qt signal, because a handler may
// end with an exception (a failed navigation does) and exceptions must not unwind
// through Qt's signal machinery.
template<typename... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    EventToken add(Handler handler)
    {
        const EventToken token{++m_lastToken};
        m_handlers.emplace_back(token, std::move(handler));
        return token;
    }

    void remove(EventToken token)
    {
        std::erase_if(m_handlers, [token](const auto &entry) { return entry.first == token; });
    }

    int handlerCount() const { return int(m_handlers.size()); }

    // A handler's failure reaches the caller; the handlers after it are not called.
    void raise(Args... args) const
    {
        const auto handlers = m_handlers; // a handler may subscribe or unsubscribe
        for (const auto &entry : handlers)
            entry.second(args...);
    }

private:
    std::vector<std::pair<EventToken, Handler>> m_handlers;
    quint64 m_lastToken = 0;
};

} // namespace Tolvane::Platform
