/*
 * Serves canned HTTP answers over a loopback socket and keeps each parsed request for later
 * checks. A new connection gets its own buffer; once a full header block has arrived it is parsed,
 * recorded and passed to serve(), which looks up the handler by path and writes the answer at once
 * or after a delay. Everything runs on the event loop of the test's own thread, so a test has to
 * keep that loop turning while it waits for an answer.
 */
#include "support/TestHttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <zlib.h>

namespace Tolvane::Testing {

QByteArray gzipCompress(const QByteArray &data)
{
    z_stream stream{};
    // Window bits 15 give the largest window, and adding 16 makes zlib write a gzip header and
    // trailer instead of its own format, which is what "Content-Encoding: gzip" promises.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out;
    // Sized for the worst case, because deflate() is called just once with Z_FINISH and must fit
    // all its output here.
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))) + 32);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

TestHttpServer::Response TestHttpServer::Response::ok(QByteArray body, QByteArray contentType)
{
    Response r;
    r.body = std::move(body);
    r.headers.append(qMakePair(QByteArray("Content-Type"), std::move(contentType)));
    return r;
}

TestHttpServer::Response TestHttpServer::Response::status_(int code, QByteArray reason, QByteArray body)
{
    Response r;
    r.status = code;
    r.reason = std::move(reason);
    r.body = std::move(body);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain")));
    return r;
}

TestHttpServer::Response TestHttpServer::Response::redirect(int code, QByteArray location)
{
    Response r;
    r.status = code;
    r.reason = "Moved";
    r.headers.append(qMakePair(QByteArray("Location"), std::move(location)));
    return r;
}

TestHttpServer::TestHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
    // Port 0 lets the system pick a free port, so tests running side by side don't collide; url()
    // reads the chosen one back.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("TestHttpServer: cannot listen on 127.0.0.1");
}

TestHttpServer::~TestHttpServer()
{
    m_server.close();
}

QUrl TestHttpServer::url(const QString &pathAndQuery) const
{
    // The path goes in last, so a percent escape in it, such as "%20", is not taken for a
    // placeholder. It must begin with "/", since nothing is put between it and the port.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void TestHttpServer::route(const QString &path, Handler handler)
{
    // A second route for the same path replaces the first. The key is the bare path, as serve()
    // looks it up without the query.
    m_routes.insert(path, std::move(handler));
}

void TestHttpServer::route(const QString &path, Response fixed)
{
    m_routes.insert(path, [fixed](const Request &) { return fixed; });
}

int TestHttpServer::hitCount(const QString &path) const
{
    int n = 0;
    for (const Request &r : m_requests)
        if (r.path == path)
            ++n;
    return n;
}

void TestHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        // Shared by all calls of the lambda for this socket, because a header block can arrive in
        // several pieces.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->clear();
            Request request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            // For "/a.xml?x=1" the path becomes "/a.xml" and the query "x=1"; without "?" the
            // whole target is the path.
            const qsizetype q = request.target.indexOf('?');
            request.path = QString::fromUtf8(q < 0 ? request.target : request.target.left(q));
            request.query = q < 0 ? QString() : QString::fromUtf8(request.target.mid(q + 1));
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                // Lower-cased names match the lookup in Request::header(). A repeated header keeps
                // its last value.
                if (colon > 0)
                    request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            // Recorded before answering, so unknown paths, dropped connections and answers still
            // being delayed count as hits too.
            m_requests.append(request);
            serve(socket, request);
        });
    }
}

void TestHttpServer::serve(QTcpSocket *socket, const Request &request)
{
    Response response;
    if (auto it = m_routes.constFind(request.path); it != m_routes.constEnd())
        response = (*it)(request);
    else
        response = Response::status_(404, "Not Found", "no such path");

    // The client may hang up during a delay and the socket then deletes itself; the guarded
    // pointer turns null and send() does nothing.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, response]() mutable {
        if (!guard)
            return;
        if (response.mode == Mode::Drop) {
            guard->abort();
            return;
        }
        QByteArray body = response.body;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        if (response.gzip) {
            body = gzipCompress(body);
            head += "Content-Encoding: gzip\r\n";
        }
        // Computed after compression, so the length is that of the bytes really sent. The other
        // modes leave it out.
        if (response.mode == Mode::Normal)
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
        head += "\r\n";
        guard->write(head);
        if (response.mode == Mode::Normal) {
            guard->write(body);
            // Closes only after the queued bytes have been written, unlike abort() above.
            guard->disconnectFromHost();
        } else if (response.mode == Mode::Endless) {
            // Owned by the socket, so the stream of chunks ends when the socket is deleted.
            auto *timer = new QTimer(guard);
            const QByteArray chunk(64 * 1024, 'x');
            QObject::connect(timer, &QTimer::timeout, guard, [guard, chunk] {
                // Adds a chunk only while under 262144 bytes (4 * 65536) are waiting, so a slow
                // reader can't make the queue grow without end.
                if (guard && guard->bytesToWrite() < 4 * chunk.size())
                    guard->write(chunk);
            });
            timer->start(1);
        }
        // StallAfterHeaders: nothing more.
    };
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, send);
    else
        send();
}

} // namespace Tolvane::Testing
