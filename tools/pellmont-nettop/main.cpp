// pellmont-nettop: prints cumulative per-process TCP byte counts per connection as CSV, in the
// form Pellmont's flow sampler reads:
//
//   ,bytes_in,bytes_out,
//   name.pid,<in>,<out>,
//   tcp4 10.0.0.2:5555<->93.184.216.34:443,<in>,<out>,
//   tcp6 2001:db8::2.5556<->2001:db8::1.443,<in>,<out>,
//
// Sockets and their TCP_INFO byte counters come from a netlink sock_diag dump; each socket is
// given to the process that holds it, found through the socket inodes in /proc/<pid>/fd. A socket
// shared by several processes counts once (for the lowest pid). UDP has no per-socket byte
// counters on Linux and is not reported.
//
// Usage: pellmont-nettop -L 1 -x -J bytes_in,bytes_out
#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Socket {
    bool v6 = false;
    std::string local;   // "addr:port" (IPv4) or "addr.port" (IPv6)
    std::string remote;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
};

std::string formatAddress(int family, const uint32_t* words, bool& printedAsV6) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (family == AF_INET6) {
        in6_addr addr;
        std::memcpy(&addr, words, sizeof addr);
        if (IN6_IS_ADDR_V4MAPPED(&addr)) {
            // An IPv4 peer of a dual-stack socket: report it as the IPv4 address it is.
            in_addr v4;
            std::memcpy(&v4, &addr.s6_addr[12], sizeof v4);
            inet_ntop(AF_INET, &v4, text, sizeof text);
            printedAsV6 = false;
            return v4.s_addr == 0 ? "*" : text;
        }
        if (IN6_IS_ADDR_UNSPECIFIED(&addr)) return "*";
        inet_ntop(AF_INET6, &addr, text, sizeof text);
        printedAsV6 = true;
        return text;
    }
    in_addr addr;
    std::memcpy(&addr, words, sizeof addr);
    printedAsV6 = false;
    if (addr.s_addr == 0) return "*";
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

std::string endpoint(const std::string& address, uint16_t port, bool v6) {
    const std::string portText = port == 0 ? "*" : std::to_string(port);
    return address + (v6 ? "." : ":") + portText;
}

// Appends the TCP sockets of one address family, keyed by inode; false when the dump fails.
bool dumpTcp(int family, std::map<uint64_t, Socket>& sockets) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message;
    std::memset(&message, 0, sizeof message);
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = static_cast<uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        ::close(fd);
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    for (bool done = false; !done;) {
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (received == 0) break;
        int remaining = static_cast<int>(received);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, remaining);
             h = NLMSG_NEXT(h, remaining)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                ok = false;
                done = true;
                break;
            }
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
            const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            if (msg->idiag_inode == 0) continue;  // time-wait and other sockets without an owner
            Socket s;
            bool localV6 = false, remoteV6 = false;
            const std::string local = formatAddress(msg->idiag_family, msg->id.idiag_src, localV6);
            const std::string remote = formatAddress(msg->idiag_family, msg->id.idiag_dst, remoteV6);
            s.v6 = msg->idiag_family == AF_INET6 && (localV6 || remoteV6);
            s.local = endpoint(local, ntohs(msg->id.idiag_sport), s.v6);
            s.remote = endpoint(remote, ntohs(msg->id.idiag_dport), s.v6);
            int attrLength = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(*msg)));
            for (auto* attr = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(msg) + 1);
                 RTA_OK(attr, attrLength); attr = RTA_NEXT(attr, attrLength)) {
                if (attr->rta_type != INET_DIAG_INFO) continue;
                tcp_info info;
                std::memset(&info, 0, sizeof info);
                const size_t length = RTA_PAYLOAD(attr);
                std::memcpy(&info, RTA_DATA(attr), length < sizeof info ? length : sizeof info);
                s.bytesIn = info.tcpi_bytes_received;
                s.bytesOut = info.tcpi_bytes_acked;
            }
            sockets.emplace(msg->idiag_inode, std::move(s));
        }
    }
    ::close(fd);
    return ok;
}

bool allDigits(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// Socket inodes held by each process we may look at, in pid order.
std::map<int, std::vector<uint64_t>> socketsByProcess() {
    std::map<int, std::vector<uint64_t>> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* entry = ::readdir(proc)) {
        if (!allDigits(entry->d_name)) continue;
        const int pid = std::atoi(entry->d_name);
        const std::string fdDir = std::string("/proc/") + entry->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;  // another user's process, or gone
        while (dirent* fdEntry = ::readdir(fds)) {
            if (!allDigits(fdEntry->d_name)) continue;
            char target[64];
            const std::string link = fdDir + "/" + fdEntry->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            unsigned long long inode = 0;
            if (std::sscanf(target, "socket:[%llu]", &inode) == 1) out[pid].push_back(inode);
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return out;
}

// Length of the well-formed UTF-8 sequence at `s`, or 0. Strict: no overlong forms, no encoded
// surrogates, nothing past U+10FFFF; the reader would reject the whole line otherwise.
size_t utf8Sequence(std::string_view s) {
    const auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    if (length == 0 || length > s.size()) return 0;
    const auto second = static_cast<unsigned char>(s[1]);
    if (second < low || second > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
    return length;
}

// A process name that cannot break the CSV: no commas, control characters (line breaks) or
// "<" (a name holding "<->" would read as a connection line), and well-formed UTF-8 only.
std::string sanitisedName(std::string_view raw) {
    std::string out;
    while (!raw.empty()) {
        const size_t length = utf8Sequence(raw);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD, as a strict decoder would show the byte
            raw.remove_prefix(1);
            continue;
        }
        const auto c = static_cast<unsigned char>(raw[0]);
        if (length == 1 && (c < 0x20 || c == 0x7F || c == ',' || c == '<'))
            out += '_';
        else
            out.append(raw.substr(0, length));
        raw.remove_prefix(length);
    }
    return out.empty() ? std::string("?") : out;
}

std::string processName(int pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/comm";
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return "?";
    char buffer[256] = {0};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    std::string_view name(buffer, n);
    while (!name.empty() && name.back() == '\n') name.remove_suffix(1);
    return sanitisedName(name);
}

bool expectedArguments(int argc, char** argv) {
    const char* expected[] = {"-L", "1", "-x", "-J", "bytes_in,bytes_out"};
    if (argc != 6) return false;
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(argv[i + 1], expected[i]) != 0) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!expectedArguments(argc, argv)) {
        std::fprintf(stderr, "usage: %s -L 1 -x -J bytes_in,bytes_out\n", argv[0]);
        return 64;
    }
    std::map<uint64_t, Socket> sockets;
    const bool v4 = dumpTcp(AF_INET, sockets);
    const bool v6 = dumpTcp(AF_INET6, sockets);
    if (!v4 && !v6) {
        std::fprintf(stderr, "pellmont-nettop: sock_diag dump failed: %s\n", std::strerror(errno));
        return 1;
    }

    std::string out = ",bytes_in,bytes_out,\n";
    for (const auto& [pid, inodes] : socketsByProcess()) {
        std::string lines;
        uint64_t totalIn = 0, totalOut = 0;
        for (uint64_t inode : inodes) {
            auto it = sockets.find(inode);
            if (it == sockets.end()) continue;
            const Socket& s = it->second;
            lines += std::string(s.v6 ? "tcp6 " : "tcp4 ") + s.local + "<->" + s.remote + "," +
                     std::to_string(s.bytesIn) + "," + std::to_string(s.bytesOut) + ",\n";
            totalIn += s.bytesIn;
            totalOut += s.bytesOut;
            sockets.erase(it);  // a socket shared with a later process counts once
        }
        if (lines.empty()) continue;
        out += processName(pid) + "." + std::to_string(pid) + "," + std::to_string(totalIn) + "," +
               std::to_string(totalOut) + ",\n" + lines;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
