#include "platform/syndication/SyndicationClient.h"

#include "platform/Async.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace Tolvane::Platform {

namespace {

// Bytes of feed documents parsed at the same time, in the whole process. A
// parse holds about three times its document (the bytes, their UTF-8 form, the
// mended text; the entries it builds are capped), some 200 MB for a document at
// the 64 MB size cap. This budget lets two such documents parse at once, which
// keeps a refresh of several of them well under a gigabyte, while real feeds of
// a few megabytes all fit together and never wait for one another.
constexpr qint64 ParseBudgetBytes = qint64(128) << 20;

// A semaphore counted in bytes, waited on asynchronously, first come first
// served; a waiter resumes on the event loop of its own thread.
class ParseSlots {
public:
    class Awaiter {
    public:
        Awaiter(ParseSlots &owner, qint64 weight) : m_slots(owner), m_weight(weight) {}
        bool await_ready() { return m_slots.tryTake(m_weight); }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::lock_guard locker(m_slots.m_mutex);
            if (m_slots.fits(m_weight)) {
                m_slots.m_free -= m_weight;
                return false;
            }
            m_slots.m_waiters.push_back({handle, detail::threadContext(), m_weight});
            return true;
        }
        void await_resume() noexcept {}

    private:
        ParseSlots &m_slots;
        qint64 m_weight;
    };

    // Gives the bytes back on every path out of the parse.
    class Held {
    public:
        Held(ParseSlots &owner, qint64 weight) : m_slots(owner), m_weight(weight) {}
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;
        ~Held() { m_slots.release(m_weight); }

    private:
        ParseSlots &m_slots;
        qint64 m_weight;
    };

    // Every document weighs at least one byte and at most the whole budget, so
    // each is parsed in the end.
    static qint64 weightOf(qsizetype documentBytes)
    {
        return std::clamp<qint64>(documentBytes, 1, ParseBudgetBytes);
    }

    Awaiter take(qint64 weight) { return Awaiter(*this, weight); }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        QPointer<QObject> context;
        qint64 weight;
    };

    // Callers hold the mutex. Nobody overtakes a waiter.
    bool fits(qint64 weight) const { return m_waiters.empty() && weight <= m_free; }

    bool tryTake(qint64 weight)
    {
        std::lock_guard locker(m_mutex);
        if (!fits(weight))
            return false;
        m_free -= weight;
        return true;
    }

    void release(qint64 weight)
    {
        std::lock_guard locker(m_mutex);
        m_free += weight;
        while (!m_waiters.empty()) {
            const Waiter next = m_waiters.front();
            if (!next.context) {
                m_waiters.pop_front(); // its thread is gone
                continue;
            }
            if (next.weight > m_free)
                return;
            m_waiters.pop_front();
            // The bytes pass straight to the waiter.
            m_free -= next.weight;
            QMetaObject::invokeMethod(next.context, [h = next.handle] { h.resume(); }, Qt::QueuedConnection);
        }
    }

    std::mutex m_mutex;
    qint64 m_free = ParseBudgetBytes;
    std::deque<Waiter> m_waiters;
};

ParseSlots &parseSlots()
{
    static ParseSlots instance;
    return instance;
}

} // namespace

void SyndicationClient::SetRequestHeader(const QString &name, const QString &value)
{
    // Setting a header again replaces it; HTTP header names ignore case.
    const QByteArray rawName = name.toUtf8();
    const QByteArray rawValue = value.toUtf8();
    for (auto &header : m_headers) {
        if (header.first.compare(rawName, Qt::CaseInsensitive) == 0) {
            header.second = rawValue;
            return;
        }
    }
    m_headers.append({rawName, rawValue});
}

QCoro::Task<SyndicationFeed> SyndicationClient::RetrieveFeedAsync(QUrl uri)
{
    // The headers and the cache setting are taken now, so a later change affects
    // only later retrievals. get() refuses anything but http and https before any I/O.
    HttpResponse response = co_await m_network.get(uri, m_headers, BypassCacheOnRetrieve);

    // Nothing of this object is touched after the download: the client may be gone
    // by the time the parse ends. Relative addresses resolve against the address
    // that answered, after redirects. The body sits in a holder that the worker
    // empties, so a large body is freed there and not on this thread (the work
    // object may be copied on its way).
    const auto body = std::make_shared<QByteArray>(std::move(response.body));
    const auto parse = [body, documentUri = response.finalUrl, charset = response.charset] {
        return SyndicationFeed::Load(std::exchange(*body, {}), documentUri, charset);
    };
    // Waiting for a slot suspends this coroutine; the thread it runs on stays free.
    const qint64 weight = ParseSlots::weightOf(body->size());
    ParseSlots::Awaiter slot = parseSlots().take(weight);
    co_await slot;
    const ParseSlots::Held held(parseSlots(), weight);
    co_return co_await runOffThread(parse);
}

} // namespace Tolvane::Platform
