#pragma once
// The small subset of HTTP/1.1 the stats server speaks: one request per connection, read from
// its bytes as they arrive, and one response written as a whole.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>

namespace Http {

// Bytes one request may take, head and body together, however they arrive.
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
        rejected,    // beyond the bound, a declared body length that is negative, or two lengths
        malformed,   // a head that cannot be read (a bare LF ends no line: refused at once)
    };
    Outcome outcome = Outcome::incomplete;
    Request request;
};

// One connection's request, fed segment by segment. The head is searched only from where the
// last segment ended and read once; no more than the bound is ever kept.
class RequestReader {
public:
    using Outcome = ParseResult::Outcome;
    // Takes the next segment; the outcome so far, final once it is not `incomplete`.
    Outcome feed(const char* data, qsizetype size);
    Outcome outcome() const { return outcome_; }
    // The complete request; once.
    Request takeRequest() { return std::move(request_); }

private:
    Outcome readHead(qsizetype headEnd);

    QByteArray buffer_;
    qsizetype scanned_ = 0;     // bytes already searched for the head's end
    qsizetype bodyStart_ = -1;  // known once the head is complete
    qsizetype bodyLength_ = 0;
    Request request_;
    Outcome outcome_ = Outcome::incomplete;
};

// The request in `bytes` taken as everything a connection has delivered.
ParseResult parse(const QByteArray& bytes);

struct Response {
    QByteArray status;       // "404 Not Found"
    QByteArray contentType;  // "text/plain"
    QByteArray body;
};

// The response's bytes: status line, the four fixed headers, blank line, body.
QByteArray serialize(const Response& response);

}  // namespace Http
