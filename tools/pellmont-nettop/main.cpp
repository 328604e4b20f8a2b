// pellmont-nettop: prints cumulative per-process TCP byte counts per connection as CSV, in the
// form Pellmont's flow sampler reads:
//
//   ,bytes_in,bytes_out,socket,
//   name.pid,<in>,<out>,
//   tcp4 10.0.0.2:5555<->93.184.216.34:443,<in>,<out>,<socket>,
//   tcp6 2001:db8::2.5556<->2001:db8::1.443,<in>,<out>,<socket>,
//   ,complete,
//
// <socket> is the socket's cookie, which the kernel never gives another socket while it runs:
// the reader takes each socket's growth from it, whichever process holds the socket and
// whatever else that process opened or closed to the same address meanwhile.
//
// The last line is printed only after a whole reading: output without it was cut short (the
// helper died or was killed part-way) and is no reading at all. When a reading cannot be
// taken whole, the helper prints nothing on standard output and exits with status 1.
//
// Sockets and their TCP_INFO byte counters come from one netlink dump of both address families
// (one walk of the kernel's connection table, the larger part of a run's cost); each socket is
// given to the process that holds it, found through the socket inodes in /proc/<pid>/fd. A socket
// shared by several processes is listed once, for the lowest pid: as a rule the one that opened
// it and started the others. UDP has no per-socket byte counters on Linux and is not reported.
//
// The walk covers every bucket of a table sized by the machine's memory (a quarter of a million
// on a desktop) however few sockets there are, so with the cache file below a run avoids it when
// nothing new can have turned up: each socket the run before knew is asked after by its
// addresses, ports and cookie, the listeners (a small table of their own) are dumped apart, and
// the answers count as the whole set only when the kernel's own count of sockets in use
// (/proc/net/sockstat, sockstat6) equals the listeners and the sockets found. A socket opened
// since makes the count larger and the run dumps in full, so a run sees every socket open when
// it starts, as the full dump does.
//
// Reading every descriptor of every process is costly too, so the mapping can be kept between
// runs in the file named by PELLMONT_NETTOP_CACHE, with the sockets of the last run. A process
// that holds sockets is read again when its descriptor count changed or one of its sockets is
// gone; a process that held none is not looked at again; any process with a new /proc entry is
// read. Every process is read again when a socket turns up that no process holds and that a
// full reading did not leave unowned before. The output is the same as without the file, but
// for a socket shared by several processes whose lowest-pid holder swapped a descriptor for it
// without changing its descriptor count.
//
// Usage: pellmont-nettop -L 1 -x -J bytes_in,bytes_out
#include "Cache.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using nettop::Cache;
using nettop::Census;
using nettop::Known;
using nettop::Process;
using nettop::Processes;

// One socket of the dump, as the kernel gave it; formatted only when some process holds it.
struct Socket {
    uint8_t family = 0;
    uint32_t src[4] = {};
    uint32_t dst[4] = {};
    uint16_t sport = 0;  // host order
    uint16_t dport = 0;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    inet_diag_sockid id{};  // for asking after this one socket again
};
using Sockets = std::unordered_map<uint64_t, Socket>;

// The listening state as the kernel numbers it (<netinet/tcp.h> clashes with <linux/tcp.h>).
constexpr uint8_t kListen = 10;
constexpr uint32_t kListenOnly = 1u << kListen;
constexpr uint32_t kInfo = 1u << (INET_DIAG_INFO - 1);

uint64_t cookieOf(const inet_diag_sockid& id) {
    return id.idiag_cookie[0] | uint64_t{id.idiag_cookie[1]} << 32;
}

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

// Appends a comma and the number in decimal.
void appendField(std::string& out, uint64_t value) {
    char digits[24];
    digits[0] = ',';
    out.append(digits, std::to_chars(digits + 1, digits + sizeof digits, value).ptr);
}

void appendConnectionLine(std::string& out, const Socket& s) {
    bool localV6 = false, remoteV6 = false;
    const std::string local = formatAddress(s.family, s.src, localV6);
    const std::string remote = formatAddress(s.family, s.dst, remoteV6);
    const bool v6 = s.family == AF_INET6 && (localV6 || remoteV6);
    out += v6 ? "tcp6 " : "tcp4 ";
    out += endpoint(local, s.sport, v6);
    out += "<->";
    out += endpoint(remote, s.dport, v6);
    for (const uint64_t v : {s.bytesIn, s.bytesOut, cookieOf(s.id)}) appendField(out, v);
    out += ",\n";
}

// Opens a netlink socket of `protocol` and sends `message` to the kernel. The socket, or -1
// when it cannot be sent.
template <class Message>
int sendToKernel(int protocol, const Message& message) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd < 0) return -1;
    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends one sock_diag TCP request for `family`: a dump (with `id` absent) or the one socket
// `id` names. The socket, or -1 when it cannot be sent.
int sendTcpRequest(uint8_t family, const inet_diag_sockid* id, uint32_t extensions,
                   uint32_t states = ~0u) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message;
    std::memset(&message, 0, sizeof message);
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | (id ? 0 : NLM_F_DUMP);
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = states;
    message.request.idiag_ext = extensions;
    if (id) message.request.id = *id;
    return sendToKernel(NETLINK_SOCK_DIAG, message);
}

enum class Dump { done, noSuchFamily, failed };

// The request of the older inet_diag interface, which dumps the TCP sockets of both address
// families in one walk of the kernel's connection table (the walk is most of a dump's cost, and
// a request per family walks it twice).
int sendCombinedTcpDump(uint32_t states, uint32_t extensions) {
    struct {
        nlmsghdr header;
        inet_diag_req request;
    } message;
    std::memset(&message, 0, sizeof message);
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = TCPDIAG_GETSOCK;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.idiag_family = AF_INET;
    message.request.idiag_ext = static_cast<uint8_t>(extensions);
    message.request.idiag_states = states;
    return sendToKernel(NETLINK_INET_DIAG, message);
}

// One socket's message of a dump or an answer, parsed: its addresses and, when the kernel sent
// them (for full sockets only, not for time-wait or half-open ones), its byte counters.
struct Message {
    Socket socket;
    uint8_t state = 0;
    uint64_t inode = 0;
    bool full = false;
};

std::optional<Message> parseMessage(const nlmsghdr* h) {
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    Message m;
    m.state = msg->idiag_state;
    m.inode = msg->idiag_inode;
    Socket& s = m.socket;
    s.family = msg->idiag_family;
    s.id = msg->id;
    std::memcpy(s.src, msg->id.idiag_src, sizeof s.src);
    std::memcpy(s.dst, msg->id.idiag_dst, sizeof s.dst);
    s.sport = ntohs(msg->id.idiag_sport);
    s.dport = ntohs(msg->id.idiag_dport);
    int attrLength = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(*msg)));
    for (auto* attr = reinterpret_cast<const rtattr*>(msg + 1); RTA_OK(attr, attrLength);
         attr = RTA_NEXT(attr, attrLength)) {
        if (attr->rta_type != INET_DIAG_INFO) continue;
        tcp_info info;
        std::memset(&info, 0, sizeof info);
        const size_t length = RTA_PAYLOAD(attr);
        std::memcpy(&info, RTA_DATA(attr), length < sizeof info ? length : sizeof info);
        s.bytesIn = info.tcpi_bytes_received;
        s.bytesOut = info.tcpi_bytes_acked;
        m.full = true;
    }
    return m;
}

// Appends the TCP sockets in `states` of one address family (of both with AF_UNSPEC): those a
// process may hold, keyed by inode, and every one the kernel counts as in use to `census`.
Dump dumpTcp(int family, uint32_t states, Sockets& sockets, Census& census) {
    const int fd = family == AF_UNSPEC
                       ? sendCombinedTcpDump(states, kInfo)
                       : sendTcpRequest(static_cast<uint8_t>(family), nullptr, kInfo, states);
    if (fd < 0) return Dump::failed;
    // Left unfilled: the kernel writes at most 32 KiB a read, and zeroing it all would touch
    // pages a short run never needs.
    constexpr size_t kBuffer = 256 * 1024;
    const std::unique_ptr<char[]> buffer(new char[kBuffer]);
    Dump result = Dump::failed;  // until the kernel says the dump is done
    bool any = false;
    for (bool done = false; !done;) {
        const ssize_t received = ::recv(fd, buffer.get(), kBuffer, 0);
        if (received < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (received == 0) break;
        int remaining = static_cast<int>(received);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.get()); NLMSG_OK(h, remaining);
             h = NLMSG_NEXT(h, remaining)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                result = Dump::done;
                done = true;
                break;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                // Refused at the outset for a family this kernel lacks: it has no sockets.
                const int error = h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))
                                      ? static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error
                                      : 0;
                if (!any && (error == -ENOENT || error == -EAFNOSUPPORT))
                    result = Dump::noSuchFamily;
                done = true;
                break;
            }
            any = true;
            const std::optional<Message> m = parseMessage(h);
            if (!m) continue;
            // Time-wait and half-open sockets are no sockets of their own yet or any more.
            if (m->state == kListen)
                census.listeners.push_back(cookieOf(m->socket.id));
            else if (m->full)
                census.sockets.push_back({m->socket.family, m->socket.id, m->inode});
            if (m->inode == 0) continue;  // no process holds it
            sockets.emplace(m->inode, m->socket);
        }
    }
    ::close(fd);
    std::sort(census.listeners.begin(), census.listeners.end());
    return result;
}

// The TCP sockets in use as the kernel counts them (IPv4 and IPv6, listeners included:
// every full socket in its tables), or absent when it cannot be read.
std::optional<uint64_t> socketsInUse() {
    uint64_t total = 0;
    const struct {
        const char* path;
        const char* label;
        bool mayLack;  // a kernel without IPv6
    } counts[] = {{"/proc/net/sockstat", "\nTCP: inuse ", false},
                  {"/proc/net/sockstat6", "\nTCP6: inuse ", true}};
    for (const auto& [path, label, mayLack] : counts) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT && mayLack) continue;
            return std::nullopt;
        }
        char text[4096];
        text[0] = '\n';
        size_t used = 1;
        for (ssize_t n; used < sizeof text - 1 &&
                        (n = ::read(fd, text + used, sizeof text - 1 - used)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                ::close(fd);
                return std::nullopt;
            }
            used += static_cast<size_t>(n);
        }
        ::close(fd);
        text[used] = '\0';
        const char* at = std::strstr(text, label);
        if (!at) return std::nullopt;
        char* end = nullptr;
        const char* digits = at + std::strlen(label);
        const uint64_t count = std::strtoull(digits, &end, 10);
        if (end == digits) return std::nullopt;
        total += count;
    }
    return total;
}

// Asks after each of `known` by its addresses, ports and cookie, in batches on one netlink
// socket. Those still open go to `found` (and, when a process may hold them, to `sockets`);
// false when an answer is missing or unclear.
bool askAfter(const std::vector<Known>& known, Sockets& sockets, std::vector<Known>& found) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    const timeval patience{1, 0};  // the kernel answers at once; never wait for a lost answer
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 request;
    };
    // Small batches: the answers of one must fit the socket's receive buffer.
    constexpr size_t kBatch = 64;
    std::vector<Request> requests(kBatch);
    alignas(nlmsghdr) char buffer[16384];
    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    std::unordered_set<uint64_t> seen;
    bool ok = true;
    for (size_t first = 0; ok && first < known.size(); first += kBatch) {
        const size_t count = std::min(kBatch, known.size() - first);
        for (size_t i = 0; i < count; ++i) {
            Request& r = requests[i];
            std::memset(&r, 0, sizeof r);
            r.header.nlmsg_len = sizeof r;
            r.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
            r.header.nlmsg_flags = NLM_F_REQUEST;
            r.header.nlmsg_seq = static_cast<uint32_t>(first + i + 1);
            r.request.sdiag_family = known[first + i].family;
            r.request.sdiag_protocol = IPPROTO_TCP;
            r.request.idiag_states = ~0u;
            r.request.idiag_ext = kInfo;
            r.request.id = known[first + i].id;
        }
        if (::sendto(fd, requests.data(), count * sizeof(Request), 0,
                     reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
            ok = false;
            break;
        }
        std::vector<bool> answered(count, false);
        for (size_t answers = 0; ok && answers < count;) {
            const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
            if (received < 0 && errno == EINTR) continue;
            if (received <= 0) {
                ok = false;  // a timeout, or answers dropped (ENOBUFS)
                break;
            }
            int remaining = static_cast<int>(received);
            for (auto* h = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(h, remaining);
                 h = NLMSG_NEXT(h, remaining)) {
                const size_t index = h->nlmsg_seq - 1 - first;
                if (h->nlmsg_seq == 0 || index >= count || answered[index]) {
                    ok = false;
                    break;
                }
                answered[index] = true;
                ++answers;
                if (h->nlmsg_type == NLMSG_ERROR) {
                    // No such socket any more; anything else leaves the run unsure.
                    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)) ||
                        static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error != -ENOENT)
                        ok = false;
                    continue;
                }
                const std::optional<Message> m =
                    h->nlmsg_type == SOCK_DIAG_BY_FAMILY ? parseMessage(h) : std::nullopt;
                if (!m) {
                    ok = false;
                    break;
                }
                // Gone into time-wait under the same cookie (no counters): no longer in use.
                if (!m->full) continue;
                // Each socket once, and only the one asked after (a cookie of all ones would
                // match any socket at those addresses).
                const uint64_t cookie = cookieOf(m->socket.id);
                if (cookie != cookieOf(known[first + index].id) || !seen.insert(cookie).second) {
                    ok = false;
                    break;
                }
                found.push_back({m->socket.family, m->socket.id, m->inode});
                if (m->inode != 0) sockets.emplace(m->inode, m->socket);
            }
        }
    }
    ::close(fd);
    return ok;
}

// Reads the sockets again from the census of the run before, without walking the connection
// table: whole only when the kernel counts no socket in use beyond the listeners of before and
// the known sockets still open. A socket counted in use existed when the count was read; one
// known from before and still open now was open then too, so equal counts mean equal sets.
bool readAgain(const Census& before, Sockets& sockets, Census& now) {
    const std::optional<uint64_t> inUse = socketsInUse();  // first: the moment the sets agree at
    if (!inUse) return false;
    Census listening;
    if (dumpTcp(AF_UNSPEC, kListenOnly, sockets, listening) != Dump::done) return false;
    // A listener that came or went in between would upset the count: dump in full.
    if (listening.listeners != before.listeners || *inUse < before.listeners.size()) return false;
    const uint64_t connected = *inUse - before.listeners.size();
    if (connected > before.sockets.size()) return false;  // a new socket
    if (!askAfter(before.sockets, sockets, now.sockets)) return false;
    if (now.sockets.size() != connected) return false;
    now.listeners = std::move(listening.listeners);
    return true;
}

// Whether a socket of the dump is still open under the same inode, asked of the kernel for
// this one socket (its addresses, ports and cookie). When it cannot tell, it says yes.
bool stillOpen(const Socket& s, uint64_t inode) {
    const int fd = sendTcpRequest(s.family, &s.id, 0);
    if (fd < 0) return true;
    bool open = true;
    alignas(nlmsghdr) char buffer[8192];
    ssize_t received;
    do {
        received = ::recv(fd, buffer, sizeof buffer, 0);
    } while (received < 0 && errno == EINTR);
    const auto* h = reinterpret_cast<const nlmsghdr*>(buffer);
    if (received > 0 && NLMSG_OK(h, static_cast<unsigned>(received))) {
        if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
            open = static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error != -ENOENT;
        } else if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                   h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            open = static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_inode == inode;
        }
    }
    ::close(fd);
    return open;
}

bool allDigits(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// The dumped sockets among a process's descriptors; false when they cannot be read.
bool readDescriptors(int procFd, int pid, const Sockets& dumped, std::vector<uint64_t>& out) {
    char path[32];
    std::snprintf(path, sizeof path, "%d/fd", pid);
    const int dirFd = ::openat(procFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;  // another user's process, or gone
    DIR* fds = ::fdopendir(dirFd);
    if (!fds) {
        ::close(dirFd);
        return false;
    }
    out.clear();
    while (dirent* entry = ::readdir(fds)) {
        if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
        if (!allDigits(entry->d_name)) continue;
        char target[64];
        const ssize_t n = ::readlinkat(dirFd, entry->d_name, target, sizeof target - 1);
        if (n <= 8 || std::memcmp(target, "socket:[", 8) != 0) continue;
        target[n] = '\0';
        const uint64_t inode = std::strtoull(target + 8, nullptr, 10);
        if (dumped.count(inode)) out.push_back(inode);
    }
    ::closedir(fds);
    return true;
}

Cache loadCache(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        st.st_size < (64 << 20)) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t used = 0;
        while (used < text.size()) {
            const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
            if (n <= 0) break;
            used += static_cast<size_t>(n);
        }
        text.resize(used);
    }
    ::close(fd);
    return nettop::parseCache(std::move(text));
}

// Written beside its final name and renamed over it, so a reader never sees half a file.
void saveCache(const char* path, const Cache& cache) {
    const std::string text = nettop::cacheText(cache);
    if (text == cache.text) return;
    std::string temporary = std::string(path) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const bool ok = written == text.size() && ::close(fd) == 0;
    if (!ok || ::rename(temporary.c_str(), path) != 0) ::unlink(temporary.c_str());
}

// The size of /proc/<pid>/fd is its descriptor count (0 on kernels before 6.2, or unreadable).
uint64_t descriptorCount(int procFd, int pid) {
    char path[32];
    std::snprintf(path, sizeof path, "%d/fd", pid);
    struct stat st {};
    return ::fstatat(procFd, path, &st, 0) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Socket inodes held by each process we may look at, in pid order, reusing what the cache
// knows where nothing says it changed. Absent when the process list cannot be read.
std::optional<Processes> socketsByProcess(const Sockets& dumped, Cache& cache) {
    Processes out;
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) return std::nullopt;
    DIR* proc = ::fdopendir(::dup(procFd));
    if (!proc) {
        ::close(procFd);
        return std::nullopt;
    }
    const int self = static_cast<int>(::getpid());
    while (dirent* entry = ::readdir(proc)) {
        if (!allDigits(entry->d_name)) continue;
        const long long id = std::atoll(entry->d_name);
        if (id <= 0 || id > INT32_MAX) continue;
        const int pid = static_cast<int>(id);
        // Sockets this run inherited belong to the process that started it.
        if (pid == self) continue;
        Process process;
        process.entry = entry->d_ino;
        const auto known = cache.processes.find(pid);
        const bool same = known != cache.processes.end() && known->second.entry == process.entry;
        bool unchanged = false;
        if (same && known->second.sockets.empty()) {
            // A process that held no socket is not looked at: a socket it opens is one nobody
            // holds, which has everything read again below.
            process.fdCount = known->second.fdCount;
            unchanged = true;
        } else {
            process.fdCount = descriptorCount(procFd, pid);
            unchanged = same && process.fdCount != 0 && known->second.fdCount == process.fdCount &&
                        std::all_of(known->second.sockets.begin(), known->second.sockets.end(),
                                    [&](uint64_t inode) { return dumped.count(inode) != 0; });
        }
        if (unchanged) {
            process.sockets = known->second.sockets;
        } else {
            if (!readDescriptors(procFd, pid, dumped, process.sockets)) continue;
            process.read = true;
        }
        out.emplace(pid, std::move(process));
    }
    ::closedir(proc);

    // A socket that nobody holds may belong to a process whose descriptors changed without
    // their count: unless a full reading left it unowned before, read everything again.
    const auto unownedNow = [&] {
        std::unordered_set<uint64_t> owned;
        for (const auto& [pid, process] : out)
            owned.insert(process.sockets.begin(), process.sockets.end());
        std::unordered_set<uint64_t> unowned;
        for (const auto& [inode, socket] : dumped)
            if (!owned.count(inode)) unowned.insert(inode);
        return unowned;
    };
    std::unordered_set<uint64_t> unowned = unownedNow();
    const auto surprise = [&] {
        return std::any_of(unowned.begin(), unowned.end(),
                           [&](uint64_t inode) { return !cache.unowned.count(inode); });
    };
    // First the processes whose descriptor count moved (a socket-less one that connected),
    // then, if a socket is still nobody's, every process not read in this run.
    for (const bool everything : {false, true}) {
        if (everything && surprise()) {
            // A socket whose holder has exited since the dump is closed by now, and no
            // surprise; a few are asked after one by one.
            std::vector<uint64_t> unexpected;
            for (const uint64_t inode : unowned)
                if (!cache.unowned.count(inode)) unexpected.push_back(inode);
            if (unexpected.size() <= 64)
                for (const uint64_t inode : unexpected)
                    if (!stillOpen(dumped.at(inode), inode)) unowned.erase(inode);
        }
        if (!surprise()) break;
        for (auto it = out.begin(); it != out.end();) {
            Process& process = it->second;
            if (!process.read && !everything) {
                const uint64_t before = process.fdCount;
                process.fdCount = descriptorCount(procFd, it->first);
                if (process.fdCount != 0 && process.fdCount == before) {
                    ++it;
                    continue;
                }
            }
            if (!process.read && !readDescriptors(procFd, it->first, dumped, process.sockets)) {
                it = out.erase(it);
                continue;
            }
            process.read = true;
            ++it;
        }
        unowned = unownedNow();
    }
    ::close(procFd);
    cache.processes = out;
    cache.unowned = std::move(unowned);
    return out;
}

// Length of the well-formed UTF-8 sequence at `s`, or 0. Strict: no overlong forms, no encoded
// surrogates, nothing past U+10FFFF; the reader would reject the whole line otherwise.
size_t utf8Sequence(std::string_view s) {
    const auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        length = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4)
        length = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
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
    const char* cachePath = std::getenv("PELLMONT_NETTOP_CACHE");
    const bool cached = cachePath && cachePath[0] == '/';
    Cache cache;
    if (cached) cache = loadCache(cachePath);

    Sockets sockets;
    sockets.reserve(1024);
    Census census;
    if (!cache.census || !readAgain(*cache.census, sockets, census)) {
        sockets.clear();
        census = {};
        const Dump both = dumpTcp(AF_UNSPEC, ~0u, sockets, census);
        Dump v4 = both, v6 = both;
        if (both != Dump::done) {
            sockets.clear();
            census = {};
            v4 = dumpTcp(AF_INET, ~0u, sockets, census);
            v6 = dumpTcp(AF_INET6, ~0u, sockets, census);
        }
        // Half a dump would read as connections that closed, and they would count afresh later.
        if (v4 == Dump::failed || v6 == Dump::failed || (v4 != Dump::done && v6 != Dump::done)) {
            std::fprintf(stderr, "pellmont-nettop: sock_diag dump failed\n");
            return 1;
        }
        std::sort(census.listeners.begin(), census.listeners.end());
    }
    cache.census = std::move(census);
    const std::optional<Processes> processes = socketsByProcess(sockets, cache);
    if (!processes) {
        std::fprintf(stderr, "pellmont-nettop: cannot read /proc: %s\n", std::strerror(errno));
        return 1;
    }
    if (cached) saveCache(cachePath, cache);

    std::string out = ",bytes_in,bytes_out,socket,\n";
    std::string lines;
    for (const auto& [pid, process] : *processes) {
        lines.clear();
        uint64_t totalIn = 0, totalOut = 0;
        for (const uint64_t inode : process.sockets) {
            auto it = sockets.find(inode);
            if (it == sockets.end()) continue;
            appendConnectionLine(lines, it->second);
            totalIn += it->second.bytesIn;
            totalOut += it->second.bytesOut;
            sockets.erase(it);  // a socket shared with a later process counts once
        }
        if (lines.empty()) continue;
        out += processName(pid) + "." + std::to_string(pid) + "," + std::to_string(totalIn) + "," +
               std::to_string(totalOut) + ",\n" + lines;
    }
    out += ",complete,\n";
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
