#include "platform/syndication/SyndicationClient.h"

#include "platform/Async.h"

#include <QMetaObject>
#include <QPointer>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace Tolvane::Platform {

namespace {

// Documents parsed at the same time, in the whole process. A parse holds about
// three times its document (the bytes, their UTF-8 form, the mended text; the
// entries it builds are capped), up to some 200 MB for a document at the size
// cap. Two at once keep a refresh of several such feeds well under a gigabyte
// while real feeds, parsed in milliseconds, hardly ever wait.
constexpr int ParsesAtOnce = 2;

// A counting semaphore waited on asynchronously, first come first served; a
// waiter resumes on the event loop of its own thread.
class ParseSlots {
public:
    class Awaiter {
    public:
        explicit Awaiter(ParseSlots &owner) : m_slots(owner) {}
        bool await_ready() { return m_slots.tryTake(); }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::lock_guard locker(m_slots.m_mutex);
            if (m_slots.m_free > 0 && m_slots.m_waiters.empty()) {
                --m_slots.m_free;
                return false;
            }
            m_slots.m_waiters.push_back({handle, detail::threadContext()});
            return true;
        }
        void await_resume() noexcept {}

    private:
        ParseSlots &m_slots;
    };

    // Gives a slot back on every path out of the parse.
    class Held {
    public:
        explicit Held(ParseSlots &owner) : m_slots(owner) {}
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;
        ~Held() { m_slots.release(); }

    private:
        ParseSlots &m_slots;
    };

    Awaiter take() { return Awaiter(*this); }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        QPointer<QObject> context;
    };

    bool tryTake()
    {
        std::lock_guard locker(m_mutex);
        if (m_free > 0 && m_waiters.empty()) {
            --m_free;
            return true;
        }
        return false;
    }

    void release()
    {
        std::lock_guard locker(m_mutex);
        while (!m_waiters.empty()) {
            const Waiter next = m_waiters.front();
            m_waiters.pop_front();
            if (!next.context)
                continue; // its thread is gone
            // The slot passes straight to the next waiter.
            QMetaObject::invokeMethod(next.context, [h = next.handle] { h.resume(); }, Qt::QueuedConnection);
            return;
        }
        ++m_free;
    }

    std::mutex m_mutex;
    int m_free = ParsesAtOnce;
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
        const QByteArray bytes = std::exchange(*body, {});
        return SyndicationFeed::Load(bytes, documentUri, charset);
    };
    // Waiting for a slot suspends this coroutine; the thread it runs on stays free.
    ParseSlots::Awaiter slot = parseSlots().take();
    co_await slot;
    const ParseSlots::Held held(parseSlots());
    co_return co_await runOffThread(parse);
}

} // namespace Tolvane::Platform
