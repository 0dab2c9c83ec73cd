#pragma once

#include <memory>

namespace Tolvane {

// The life of an object whose coroutines can outlive it (a download finishing
// after the page went). A coroutine takes a watch before it suspends and, once
// resumed, goes on only while the watch is true. The lifetime ends when it is
// destroyed; declared as its owner's last member, before any other member goes.
class Lifetime {
public:
    class Watch {
    public:
        explicit operator bool() const { return *m_alive; }

    private:
        friend class Lifetime;
        explicit Watch(std::shared_ptr<const bool> alive) : m_alive(std::move(alive)) {}
        std::shared_ptr<const bool> m_alive;
    };

    Lifetime() = default;
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;
    ~Lifetime() { *m_alive = false; }

    Watch watch() const { return Watch(m_alive); }

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Tolvane
