#include "platform/AsyncLock.h"

#include "platform/Async.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace Tolvane::Platform {

using detail::threadContext;

bool AsyncLock::Awaiter::await_ready() noexcept
{
    // Taken at once only when free and nobody queues: the queue stays FIFO.
    std::lock_guard locker(m_lock->m_mutex);
    if (!m_lock->m_locked && m_lock->m_waiters.empty()) {
        m_lock->m_locked = true;
        return true;
    }
    return false;
}

bool AsyncLock::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    std::lock_guard locker(m_lock->m_mutex);
    if (!m_lock->m_locked && m_lock->m_waiters.empty()) {
        m_lock->m_locked = true; // freed between await_ready and here
        return false;
    }
    m_lock->m_waiters.push_back({handle, threadContext()});
    return true;
}

bool AsyncLock::isLocked() const
{
    std::lock_guard locker(m_mutex);
    return m_locked;
}

std::size_t AsyncLock::waiterCount() const
{
    std::lock_guard locker(m_mutex);
    return m_waiters.size();
}

AsyncLock::~AsyncLock() = default;

void AsyncLock::unlock()
{
    std::lock_guard locker(m_mutex);
    while (!m_waiters.empty()) {
        Waiter next = m_waiters.front();
        m_waiters.pop_front();
        if (!next.context)
            continue; // its thread is gone; nobody can be resumed there
        // The lock passes straight to the next waiter, so nobody can slip in between.
        m_locked = true;
        QMetaObject::invokeMethod(next.context, [h = next.handle] { h.resume(); }, Qt::QueuedConnection);
        return;
    }
    m_locked = false;
}

} // namespace Tolvane::Platform
