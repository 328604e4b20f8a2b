/*
 * Turns raw bytes into one HTTP request and a response into the bytes sent back. A reader buffers
 * input across calls, scanning for the blank line that ends the head; the head is then decoded
 * once to fix the body's length, and the body is cut out when enough bytes are there. The first
 * outcome other than incomplete is final, so feeding goes on only while it says incomplete.
 */
#include "server/HttpMessage.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

namespace Http {
namespace {

// Covers Unicode space separators such as the no-break space as well as tab, but not CR or LF.
bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QString trimBlanks(const QString& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && isBlank(s[begin])) ++begin;
    while (end > begin && isBlank(s[end - 1])) --end;
    return s.mid(begin, end - begin);
}

// An optional sign and one or more digits, nothing else, within 64 bits; anything else is 0.
long long declaredLength(const QString& text) {
    QStringView digits(text);
    bool negative = false;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        negative = digits.front() == QLatin1Char('-');
        digits = digits.mid(1);
    }
    while (digits.size() > 1 && digits.front() == QLatin1Char('0')) digits = digits.mid(1);
    // 19 digits hold every 64-bit length; the narrow copy lets the standard parser read them.
    if (digits.isEmpty() || digits.size() > 19) return 0;
    // Room for a minus sign and 19 digits; from_chars works on a range, so no terminator is
    // needed. It refuses a leading plus, which is why that sign is dropped above.
    char buffer[20];
    size_t n = 0;
    if (negative) buffer[n++] = '-';
    for (const QChar c : digits) {
        // Checked before narrowing, since a non-ASCII character cut down to a char could pass for
        // a digit.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
        buffer[n++] = char(c.unicode());
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(buffer, buffer + n, value);
    if (error != std::errc() || end != buffer + n) return 0;
    return value;
}

}  // namespace

RequestReader::Outcome RequestReader::feed(const char* data, qsizetype size) {
    if (outcome_ != Outcome::incomplete) return outcome_;
    const qsizetype room = kRequestSizeBound - buffer_.size();
    const bool overflow = size > room;
    // The buffer never exceeds the bound; excess bytes are dropped, and overflow matters only
    // while the head is unfinished.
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
            // Looks back into the kept buffer, so a CR LF pair split between two calls is still
            // recognised.
            if (i == 0 || bytes[i - 1] != '\r') return outcome_ = Outcome::malformed;
            if (i >= 3 && bytes[i - 2] == '\n' && bytes[i - 3] == '\r') {
                // Headers stop before the first of the four bytes: in "GET / HTTP/1.1" plus CR LF
                // CR LF the last LF is at 17, so headEnd is 14 and the body starts at 18.
                headEnd = i - 3;
                break;
            }
            ++i;
        }
        if (headEnd < 0) {
            scanned_ = end;
            // An unfinished head that fills the bound can only finish beyond it.
            return outcome_ = overflow || end == kRequestSizeBound ? Outcome::rejected
                                                                   : Outcome::incomplete;
        }
        if (readHead(headEnd) != Outcome::incomplete) return outcome_;
        bodyStart_ = headEnd + 4;
        // Subtracting avoids overflow, and a body that passes always fits the buffer, so the wait
        // below can end.
        if (bodyLength_ > kRequestSizeBound - bodyStart_) return outcome_ = Outcome::rejected;
    }
    if (buffer_.size() - bodyStart_ < bodyLength_) return outcome_;
    request_.body = buffer_.mid(bodyStart_, bodyLength_);
    // Releases the memory along with any bytes that followed the body.
    buffer_ = QByteArray();
    return outcome_ = Outcome::request;
}

RequestReader::Outcome RequestReader::readHead(qsizetype headEnd) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString head = decoder(QByteArrayView(buffer_.constData(), headEnd));
    if (decoder.hasError()) return outcome_ = Outcome::malformed;
    const QStringList lines = head.split(QStringLiteral("\r\n"));
    const QStringList words = lines.value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The method and path suffice; a missing version is accepted, an empty first line is not.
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
    // A negative length such as -12 survives parsing and is refused here, before the narrowing
    // below.
    if (length < 0 || length > kRequestSizeBound) return outcome_ = Outcome::rejected;
    bodyLength_ = qsizetype(length);
    return outcome_;
}

ParseResult parse(const QByteArray& bytes) {
    RequestReader reader;
    ParseResult result;
    result.outcome = reader.feed(bytes.constData(), bytes.size());
    // Truncated input stays incomplete, and the request is then left default.
    if (result.outcome == ParseResult::Outcome::request) result.request = reader.takeRequest();
    return result;
}

QByteArray serialize(const Response& response) {
    QByteArray out;
    // The fixed text takes 98 bytes, leaving 62 for status, type and length; longer values only
    // cost a reallocation.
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
