/*
 * Pins how raw bytes become a request or a refusal, and how a response becomes bytes. The one-shot
 * Http::parse takes a buffer and gives an outcome: request, malformed, rejected or incomplete.
 * RequestReader takes the bytes piece by piece, so it is fed until the outcome is no longer
 * incomplete, and takeRequest then yields the parsed request. Http::serialize covers the way back.
 * No socket is involved, so a case depends on its bytes alone.
 */
#include "server/HttpMessage.h"

#include <gtest/gtest.h>

using Outcome = Http::ParseResult::Outcome;

TEST(HttpParse, Table) {
    // Rows that expect no request stop after the outcome; the defaults fill the remaining fields,
    // which are then not compared.
    struct Case {
        const char* name;
        // Built from a C string, so its length ends at the first NUL and a row cannot hold a NUL
        // byte.
        QByteArray bytes;
        Outcome outcome;
        const char* method = "";
        const char* path = "";
        QByteArray body = {};
    };
    // A length that is no number counts as 0 and the request still passes: 12abc gives an empty
    // body and leaves xyz out. Negative, conflicting or oversized lengths are rejected instead,
    // while 9223372036854775808, one past the signed 64-bit maximum, falls under the 0 rule. Bytes
    // after the declared length stay out of the body, as with hello!! and length 5.
    const Case cases[] = {
        {"plain", "GET /stats HTTP/1.1\r\n\r\n", Outcome::request, "GET", "/stats"},
        {"query kept", "GET /stats?x=1 HTTP/1.1\r\n\r\n", Outcome::request, "GET", "/stats?x=1"},
        {"runs of spaces", "  GET    /   HTTP/1.1\r\n\r\n", Outcome::request, "GET", "/"},
        {"lower-case method", "get / HTTP/1.1\r\n\r\n", Outcome::request, "get", "/"},
        {"no version", "GET /\r\n\r\n", Outcome::request, "GET", "/"},
        {"one word", "GET\r\n\r\n", Outcome::malformed},
        {"tab is no separator", "GET\t/\r\n\r\n", Outcome::malformed},
        {"invalid UTF-8 head", "GET /\xff HTTP/1.1\r\n\r\n", Outcome::malformed},
        {"head not complete", "GET / HTTP/1.1\r\nHost: x\r\n", Outcome::incomplete},
        {"bare LF is refused at once", "GET / HTTP/1.1\n", Outcome::malformed},
        {"bare LF in a header line", "GET / HTTP/1.1\r\nHost: a\nX: b\r\n\r\n", Outcome::malformed},
        {"bare LF in the body is the body's", "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n\n\n",
         Outcome::request, "POST", "/", "\n\n"},
        {"space before colon", "POST /mcp HTTP/1.1\r\nContent-Length : 5\r\n\r\nhello",
         Outcome::request, "POST", "/mcp", "hello"},
        {"lower case no space", "POST /mcp HTTP/1.1\r\ncontent-length:5\r\n\r\nhello!!",
         Outcome::request, "POST", "/mcp", "hello"},
        {"two different lengths",
         "POST / HTTP/1.1\r\nContent-Length: 9\r\nContent-Length: 2\r\n\r\nabc", Outcome::rejected},
        {"the same length twice",
         "POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length:2\r\n\r\nabc", Outcome::request,
         "POST", "/", "ab"},
        {"line without colon", "GET / HTTP/1.1\r\nnonsense\r\n\r\n", Outcome::request, "GET", "/"},
        {"length 12abc is 0", "POST / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\nxyz",
         Outcome::request, "POST", "/", ""},
        {"length +7", "POST / HTTP/1.1\r\nContent-Length: +7\r\n\r\n1234567", Outcome::request,
         "POST", "/", "1234567"},
        {"length +-5 is 0", "POST / HTTP/1.1\r\nContent-Length: +-5\r\n\r\nabc", Outcome::request,
         "POST", "/", ""},
        {"length with leading zeros",
         "POST / HTTP/1.1\r\nContent-Length: 000000000000000000000003\r\n\r\nabcd",
         Outcome::request, "POST", "/", "abc"},
        {"length beyond 64 bits is 0",
         "POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\nabc", Outcome::request,
         "POST", "/", ""},
        {"length beyond 64 bits is 0",
         "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", Outcome::request,
         "POST", "/", ""},
        {"length -1", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Outcome::rejected},
        {"length beyond the bound", "POST / HTTP/1.1\r\nContent-Length: 65537\r\n\r\n",
         Outcome::rejected},
        {"body still coming", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345",
         Outcome::incomplete},
        {"multi-byte body counted in bytes",
         "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\n\xc3\xa9\xc3\xa9", Outcome::request, "POST",
         "/", "\xc3\xa9\xc3\xa9"},
    };
    for (const Case& c : cases) {
        const Http::ParseResult r = Http::parse(c.bytes);
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        if (c.outcome != Outcome::request) continue;
        EXPECT_EQ(r.request.method, QString::fromUtf8(c.method)) << c.name;
        EXPECT_EQ(r.request.path, QString::fromUtf8(c.path)) << c.name;
        EXPECT_EQ(r.request.body, c.body) << c.name;
    }
}

// Names lose the blanks and tabs around them and are lowered, so look-ups use lower-case keys;
// values are trimmed but keep their case.
TEST(HttpParse, HeadersAreTrimmedAndLowerCased) {
    const auto r =
        Http::parse("GET / HTTP/1.1\r\n  X-Thing\t:  Some Value \r\nHOST: a\r\nhost: b\r\n\r\n");
    ASSERT_EQ(r.outcome, Outcome::request);
    EXPECT_EQ(r.request.headers.value(QStringLiteral("x-thing")), QStringLiteral("Some Value"));
    // HOST and host fall on one key and the later line wins, hence b here and two entries below
    // instead of three.
    EXPECT_EQ(r.request.headers.value(QStringLiteral("host")), QStringLiteral("b"));
    EXPECT_EQ(r.request.headers.size(), 2);
}

TEST(HttpParse, ReassemblesSegments) {
    const QByteArray whole = "POST /mcp HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd";
    // Tries each strict prefix, 0 to 44 of the 45 bytes, including the cut right after the blank
    // line, where the head is complete but the four body bytes are not.
    for (qsizetype cut = 0; cut < whole.size(); ++cut)
        EXPECT_NE(Http::parse(whole.left(cut)).outcome, Outcome::request) << cut;
    EXPECT_EQ(Http::parse(whole).outcome, Outcome::request);
}

// A request of exactly the bound is read, one byte more is refused, in one burst or in pieces.
TEST(HttpParse, ExactBoundHoweverTheBytesArrive) {
    // Swaps five zeros for a five-digit length, so the head stays 45 bytes and the total comes out
    // exact: 65536 bytes make a body of 65491, declared as 65491.
    const auto requestOf = [](qsizetype total) {
        QByteArray head = "POST /mcp HTTP/1.1\r\nContent-Length: 00000\r\n\r\n";
        const qsizetype body = total - head.size();
        head.replace("00000", QByteArray::number(body).rightJustified(5, '0'));
        return head + QByteArray(body, 'x');
    };
    // The first size delivers the request in one call; the others make the reader carry state
    // between calls, 65535 leaving just one or two bytes for the second.
    for (const qsizetype piece :
         {qsizetype(1) << 20, qsizetype(65535), qsizetype(4096), qsizetype(1000)}) {
        // The refused request declares a body that would fit by itself; head and body together
        // pass the bound by one byte.
        for (const auto& [total, expected] :
             {std::pair{Http::kRequestSizeBound, Outcome::request},
              std::pair{Http::kRequestSizeBound + 1, Outcome::rejected}}) {
            const QByteArray bytes = requestOf(total);
            Http::RequestReader reader;
            Outcome outcome = Outcome::incomplete;
            // Feeding stops at the first final outcome, and the min keeps the last piece inside
            // the buffer.
            for (qsizetype at = 0; at < bytes.size() && outcome == Outcome::incomplete; at += piece)
                outcome = reader.feed(bytes.constData() + at, std::min(piece, bytes.size() - at));
            EXPECT_EQ(outcome, expected) << total << " in pieces of " << piece;
            if (outcome == Outcome::request) {
                EXPECT_EQ(reader.takeRequest().body.size(), total - 45);  // after the 45-byte head
            }
        }
    }
    // A head that never ends is refused once it fills the bound, not later.
    Http::RequestReader reader;
    // One byte below the bound the reader still waits. The next byte fills the bound with no end
    // of the head, which is refused although a finished request of that size passes.
    const QByteArray filler(Http::kRequestSizeBound - 1, 'a');
    EXPECT_EQ(reader.feed(filler.constData(), filler.size()), Outcome::incomplete);
    EXPECT_EQ(reader.feed("a", 1), Outcome::rejected);
}

TEST(HttpWrite, ExactHead) {
    // Fixes the field order and line ends as well; the length 9 is the byte count of Not Found.
    EXPECT_EQ(
        Http::serialize({"404 Not Found", "text/plain", "Not Found"}),
        QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
                   "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\nNot Found"));
    // An empty body still gets an explicit length of 0 and the closing blank line.
    EXPECT_EQ(
        Http::serialize({"202 Accepted", "text/plain", {}}),
        QByteArray("HTTP/1.1 202 Accepted\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
                   "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n"));
    // One accented letter is two bytes in UTF-8, and the length counts bytes.
    EXPECT_TRUE(Http::serialize({"200 OK", "application/json", "\xc3\xa9"})
                    .contains("Content-Length: 2\r\n"));
}
