#include "server/HttpMessage.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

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

RequestReader::Outcome RequestReader::feed(const char* data, qsizetype size) {
    if (outcome_ != Outcome::incomplete) return outcome_;
    const qsizetype room = kRequestSizeBound - buffer_.size();
    const bool overflow = size > room;
    buffer_.append(data, std::min(size, room));
    if (bodyStart_ < 0) {
        // Every LF of the head must end a CR LF pair; the head ends at the first CR LF CR LF.
        const char* bytes = buffer_.constData();
        const qsizetype end = buffer_.size();
        qsizetype headEnd = -1;
        for (qsizetype i = scanned_; i < end;) {
            const void* found = std::memchr(bytes + i, '\n', std::size_t(end - i));
            if (!found) break;
            i = static_cast<const char*>(found) - bytes;
            if (i == 0 || bytes[i - 1] != '\r') return outcome_ = Outcome::malformed;
            if (i >= 3 && bytes[i - 2] == '\n' && bytes[i - 3] == '\r') {
                headEnd = i - 3;
                break;
            }
            ++i;
        }
        if (headEnd < 0) {
            scanned_ = end;
            // An unfinished head that fills the bound can only finish beyond it.
            return outcome_ = overflow || end == kRequestSizeBound ? Outcome::rejected : Outcome::incomplete;
        }
        if (readHead(headEnd) != Outcome::incomplete) return outcome_;
        bodyStart_ = headEnd + 4;
        if (bodyLength_ > kRequestSizeBound - bodyStart_) return outcome_ = Outcome::rejected;
    }
    if (buffer_.size() - bodyStart_ < bodyLength_) return outcome_;
    request_.body = buffer_.mid(bodyStart_, bodyLength_);
    buffer_ = QByteArray();
    return outcome_ = Outcome::request;
}

RequestReader::Outcome RequestReader::readHead(qsizetype headEnd) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString head = decoder(QByteArrayView(buffer_.constData(), headEnd));
    if (decoder.hasError()) return outcome_ = Outcome::malformed;
    const QStringList lines = head.split(QStringLiteral("\r\n"));
    const QStringList words = lines.value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2) return outcome_ = Outcome::malformed;
    request_.method = words[0];
    request_.path = words[1];
    const QString lengthName = QStringLiteral("content-length");
    std::optional<QString> lengthText;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        QString name = trimBlanks(line.left(colon)).toLower();
        QString value = trimBlanks(line.mid(colon + 1));
        if (name == lengthName) {
            // Two lengths that differ leave the body's end to whoever reads it: refused.
            if (lengthText && *lengthText != value) return outcome_ = Outcome::rejected;
            lengthText = value;
        }
        request_.headers.insert(std::move(name), std::move(value));
    }
    const long long length = declaredLength(lengthText.value_or(QString()));
    if (length < 0 || length > kRequestSizeBound) return outcome_ = Outcome::rejected;
    bodyLength_ = qsizetype(length);
    return outcome_;
}

ParseResult parse(const QByteArray& bytes) {
    RequestReader reader;
    ParseResult result;
    result.outcome = reader.feed(bytes.constData(), bytes.size());
    if (result.outcome == ParseResult::Outcome::request) result.request = reader.takeRequest();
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
