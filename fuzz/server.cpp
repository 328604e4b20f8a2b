// libFuzzer target: random bytes through the request parser, the router and the JSON-RPC
// dispatcher. Nothing may crash, hang or answer anything but a well-formed response.
#include "platform/linux/LinuxHardwareSource.h"
#include "platform/linux/LinuxPowerSources.h"
#include "server/HttpMessage.h"
#include "server/StatsServer.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

StatsServer& server() {
    static int argc = 1;
    static char name[] = "fuzz_server";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // Fixed readings, so that a run does not depend on the machine.
    static const LinuxHardwareSource hardware(
        QStringLiteral(PELLMONT_SOURCE_DIR "/tests/fixtures/hardware/laptop"));
    static const LinuxPowerSources power(
        QStringLiteral(PELLMONT_SOURCE_DIR "/tests/fixtures/power/charge-laptop"));
    static StatsServer instance(8765, StatsServer::Dependencies{&hardware, &power, {}});
    return instance;
}

void check(const Http::Response& r) {
    if (r.status.isEmpty() || r.contentType.isEmpty()) std::abort();
    if (!Http::serialize(r).startsWith("HTTP/1.1 ")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    StatsServer& s = server();

    // The bytes as a connection's accumulated request.
    const Http::ParseResult parsed = Http::parse(bytes);
    if (parsed.outcome == Http::ParseResult::Outcome::request) {
        if (parsed.request.body.size() > Http::kRequestSizeBound) std::abort();
        check(s.answer(parsed.request));
    }
    // The bytes as the body of a POST to /mcp.
    Http::Request mcp;
    mcp.method = QStringLiteral("POST");
    mcp.path = QStringLiteral("/mcp");
    mcp.body = bytes;
    check(s.answer(mcp));
    return 0;
}
