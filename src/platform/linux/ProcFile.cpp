/*
 * Reads procfs-style files with plain POSIX calls and picks numbers out of their text. ProcFile
 * keeps a descriptor and a growing buffer for files polled repeatedly, while the procfs readers
 * open, read and close on each call. The views they return point into the buffer used, so the text
 * must be consumed before that buffer is refilled. parseU64 and keyedValue work on such views
 * without copying.
 */
#include "platform/linux/ProcFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>

namespace {
// Reads from offset 0 (so an open procfs file is regenerated) until end of file or until
// `capacity` bytes. -1 on error.
ssize_t readUpTo(int fd, char* buffer, size_t capacity) {
    size_t used = 0;
    while (used < capacity) {
        const ssize_t n = ::pread(fd, buffer + used, capacity - used, static_cast<off_t>(used));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    // A result equal to capacity means that end of file was not seen, which readOnce takes as a
    // sign to grow.
    return static_cast<ssize_t>(used);
}
}  // namespace

ProcFile::ProcFile(std::string path) : path_(std::move(path)), buffer_(4096) {}

ProcFile::~ProcFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string_view> ProcFile::read() {
    std::string_view out;
    if (readOnce(out)) return out;
    // A stale descriptor (file replaced, device gone): reopen once.
    if (fd_ >= 0) {
        ::close(fd_);
        // Cleared so that readOnce opens the path anew; when the open itself failed, fd_ is
        // already -1 and no retry is made.
        fd_ = -1;
        if (readOnce(out)) return out;
    }
    return std::nullopt;
}

bool ProcFile::readOnce(std::string_view& out) {
    if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return false;
    }
    for (;;) {
        // A 5000-byte file fills the 4096-byte buffer, which doubles to 8192 and is filled again
        // from offset 0; the larger size is kept for later reads.
        const ssize_t used = readUpTo(fd_, buffer_.data(), buffer_.size());
        if (used < 0) return false;
        if (static_cast<size_t>(used) < buffer_.size()) {
            out = std::string_view(buffer_.data(), static_cast<size_t>(used));
            return true;
        }
        // Filled the buffer: the file may be longer; read it again with more room so the
        // content comes from one generation.
        buffer_.resize(buffer_.size() * 2);
    }
}

namespace procfs {

std::optional<std::string_view> readSmallFile(const char* path, char* buffer, size_t capacity) {
    return readSmallFileAt(AT_FDCWD, path, buffer, capacity);
}

std::optional<std::string_view> readSmallFileAt(int dirFd, const char* path, char* buffer,
                                                size_t capacity) {
    const int fd = ::openat(dirFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // One read: procfs hands a small file over whole in the first read when it fits.
    ssize_t used;
    do {
        used = ::read(fd, buffer, capacity);
    } while (used < 0 && errno == EINTR);
    ::close(fd);
    if (used < 0) return std::nullopt;
    // Content beyond capacity is cut off without a sign, and no terminating zero is added.
    return std::string_view(buffer, static_cast<size_t>(used));
}

// The path must begin with a slash, as none is inserted: "/" with "/proc/stat" gives "/proc/stat",
// and "/tmp/x/" gives "/tmp/x/proc/stat".
std::string underRoot(const std::string& root, std::string_view path) {
    std::string out = root;
    while (!out.empty() && out.back() == '/') out.pop_back();
    out.append(path);
    return out;
}

std::optional<std::string> readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

bool parseU64(std::string_view& text, uint64_t& value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const char* first = text.data() + i;
    uint64_t v = 0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), v);
    // Text without leading digits, such as "-5", leaves both text and value untouched.
    if (end == first) return false;
    // A figure beyond 2^64 - 1 saturates; its digits are still consumed.
    value = error == std::errc::result_out_of_range ? std::numeric_limits<uint64_t>::max() : v;
    // From "  42 kB" only " kB" is left, so repeated calls walk along a row of numbers.
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

std::optional<uint64_t> keyedValue(std::string_view text, std::string_view key) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // The colon must follow the key at once, so "Rss" does not match "RssAnon:"; the length
        // test keeps line[key.size()] in range.
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == ':') {
            line.remove_prefix(key.size() + 1);
            uint64_t value = 0;
            if (parseU64(line, value)) return value;
            // The first line with the key decides, even when it holds no number.
            return std::nullopt;
        }
        pos = end + 1;
    }
    return std::nullopt;
}

}  // namespace procfs
