#include "server/HttpMessage.h"

#include <QStringDecoder>

#include <limits>

namespace Http {
namespace {

bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QString trimBlanks(const QString& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && isBlank(s[begin])) ++begin;
    while (end > begin && isBlank(s[end - 1])) --end;
    return s.mid(begin, end - begin);
}

// An optional sign and one or more digits, nothing else, within 64 bits; anything else is 0.
long long declaredLength(const QString& text) {
    if (text.isEmpty()) return 0;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size()) return 0;
    unsigned long long value = 0;
    const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return 0;
        const unsigned digit = unsigned(c - u'0');
        if (value > (limit - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    if (negative) return value == limit ? std::numeric_limits<long long>::min() : -static_cast<long long>(value);
    return static_cast<long long>(value);
}

}  // namespace

ParseResult parse(const QByteArray& bytes) {
    ParseResult result;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0) return result;

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString head = decoder(QByteArrayView(bytes.constData(), end));
    if (decoder.hasError()) {
        result.outcome = ParseResult::Outcome::malformed;
        return result;
    }
    const QStringList lines = head.split(QStringLiteral("\r\n"));
    const QStringList words = lines.value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2) {
        result.outcome = ParseResult::Outcome::malformed;
        return result;
    }
    Request& request = result.request;
    request.method = words[0];
    request.path = words[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        request.headers.insert(trimBlanks(line.left(colon)).toLower(), trimBlanks(line.mid(colon + 1)));
    }
    const long long length = declaredLength(request.headers.value(QStringLiteral("content-length")));
    if (length < 0 || length > kRequestSizeBound) {
        result.outcome = ParseResult::Outcome::rejected;
        return result;
    }
    const qsizetype bodyStart = end + 4;
    if (bytes.size() - bodyStart < length) return result;
    request.body = bytes.mid(bodyStart, qsizetype(length));
    result.outcome = ParseResult::Outcome::request;
    return result;
}

QByteArray serialize(const Response& response) {
    QByteArray out;
    out.reserve(160 + response.body.size());
    out += "HTTP/1.1 ";
    out += response.status;
    out += "\r\nContent-Type: ";
    out += response.contentType;
    out += "\r\nContent-Length: ";
    out += QByteArray::number(response.body.size());
    out += "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
    out += response.body;
    return out;
}

}  // namespace Http
