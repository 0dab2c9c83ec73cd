#pragma once

#include <QPointer>
#include <QObject>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>

namespace Tolvane::Platform {

// A lock with one place, waited on asynchronously. Waiters are served in the
// order in which they asked, and each is resumed on the event loop of the thread
// it waited on. The guard releases it exactly once, on every path.
class AsyncLock {
public:
    class Guard {
    public:
        Guard() = default;
        Guard(Guard &&other) noexcept : m_lock(std::exchange(other.m_lock, nullptr)) {}
        Guard &operator=(Guard &&other) noexcept
        {
            if (this != &other) {
                release();
                m_lock = std::exchange(other.m_lock, nullptr);
            }
            return *this;
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { release(); }

        void release()
        {
            if (auto *lock = std::exchange(m_lock, nullptr))
                lock->unlock();
        }
        bool ownsLock() const { return m_lock != nullptr; }

    private:
        friend class AsyncLock;
        explicit Guard(AsyncLock *lock) : m_lock(lock) {}
        AsyncLock *m_lock = nullptr;
    };

    class Awaiter {
    public:
        explicit Awaiter(AsyncLock *lock) : m_lock(lock) {}
        bool await_ready() noexcept;
        bool await_suspend(std::coroutine_handle<> handle);
        Guard await_resume() noexcept { return Guard(m_lock); }

    private:
        AsyncLock *m_lock;
    };

    AsyncLock() = default;
    AsyncLock(const AsyncLock &) = delete;
    AsyncLock &operator=(const AsyncLock &) = delete;
    ~AsyncLock();

    // co_await lock.lockAsync() gives a Guard once the lock is held.
    Awaiter lockAsync() { return Awaiter(this); }
    bool isLocked() const;
    std::size_t waiterCount() const;

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        QPointer<QObject> context; // lives in the waiter's thread
    };
    void unlock();

    mutable std::mutex m_mutex; // the lock may be shared by threads
    bool m_locked = false;
    std::deque<Waiter> m_waiters;
};

} // namespace Tolvane::Platform
