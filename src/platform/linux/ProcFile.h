#pragma once
// The one way the Linux readers read procfs, sysfs and /etc files: below a root folder ("/" or
// a fixture tree), without needless opens and copies.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A file that is read again and again from its start (procfs regenerates it on each read), so
// it stays open between reads.
class ProcFile {
public:
    explicit ProcFile(std::string path);
    ~ProcFile();
    ProcFile(const ProcFile&) = delete;
    ProcFile& operator=(const ProcFile&) = delete;

    // The whole current content; valid until the next read. Absent when unreadable.
    std::optional<std::string_view> read();

private:
    bool readOnce(std::string_view& out);
    std::string path_;
    int fd_ = -1;
    std::vector<char> buffer_;
};

namespace procfs {

// Reads up to `capacity` bytes of a small procfs file in one read call; absent when it cannot be opened or
// read. The text is placed in `buffer`.
std::optional<std::string_view> readSmallFile(const char* path, char* buffer, size_t capacity);
// The same for a path relative to an open folder (a walk over /proc resolves "/proc" once).
std::optional<std::string_view> readSmallFileAt(int dirFd, const char* path, char* buffer,
                                                size_t capacity);

// Joins a root folder ("/" or a fixture tree) and an absolute path inside it.
std::string underRoot(const std::string& root, std::string_view path);

// A whole file of any size (pci.ids, mountinfo); absent when it cannot be opened or read.
std::optional<std::string> readFile(const std::string& path);

// Skips spaces and tabs, then parses a decimal unsigned number; false when none is there.
// Saturates at the largest value.
bool parseU64(std::string_view& text, uint64_t& value);

// The value of "Key:   123 kB" lines, in kB units as written; absent when the key is missing.
std::optional<uint64_t> keyedValue(std::string_view text, std::string_view key);

}  // namespace procfs
