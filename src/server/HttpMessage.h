#pragma once
// The small subset of HTTP/1.1 the stats server speaks: one request per connection, parsed from
// the bytes accumulated so far, and one response written as a whole.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>

namespace Http {

// Bytes one connection may accumulate, and the largest body length it may declare.
inline constexpr qsizetype kRequestSizeBound = 65536;

struct Request {
    QString method;
    QString path;
    QHash<QString, QString> headers;  // names trimmed and lower-cased, values trimmed
    QByteArray body;
};

struct ParseResult {
    enum class Outcome {
        request,     // complete; `request` holds it
        incomplete,  // more bytes are needed
        rejected,    // the declared body length is negative or beyond the bound
        malformed,   // the head is complete but cannot be read, and never will be
    };
    Outcome outcome = Outcome::incomplete;
    Request request;
};

ParseResult parse(const QByteArray& bytes);

struct Response {
    QByteArray status;       // "404 Not Found"
    QByteArray contentType;  // "text/plain"
    QByteArray body;
};

// The response's bytes: status line, the four fixed headers, blank line, body.
QByteArray serialize(const Response& response);

}  // namespace Http
