#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <functional>

namespace Tolvane::Testing {

// A small HTTP/1.1 server on 127.0.0.1 for tests: one handler per path, every
// request recorded with its headers. It never listens on another address.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QString path;
        QString query;     // as sent, without "?"
        QHash<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };

    enum class Mode {
        Normal,
        StallAfterHeaders, // headers, then nothing, connection kept open
        Endless,           // headers, then body chunks for ever (until the client hangs up)
        Drop,              // closes the connection without an answer
    };

    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;
        bool gzip = false; // compress the body and say so
        Mode mode = Mode::Normal;

        static Response ok(QByteArray body, QByteArray contentType = "application/xml");
        static Response status_(int code, QByteArray reason, QByteArray body = {});
        static Response redirect(int code, QByteArray location);
    };

    using Handler = std::function<Response(const Request &)>;

    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    quint16 port() const { return m_server.serverPort(); }
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

    void route(const QString &path, Handler handler);
    void route(const QString &path, Response fixed);

    const QList<Request> &requests() const { return m_requests; }
    int hitCount(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

private:
    void onNewConnection();
    void serve(class QTcpSocket *socket, const Request &request);

    QTcpServer m_server;
    QHash<QString, Handler> m_routes;
    QList<Request> m_requests;
};

QByteArray gzipCompress(const QByteArray &data);

} // namespace Tolvane::Testing
