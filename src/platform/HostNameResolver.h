#pragma once
// Reverse lookup of a remote address's host name.
#include <QString>

#include <optional>

class HostNameResolver {
public:
    virtual ~HostNameResolver() = default;
    // The name registered for a textual IPv4 or IPv6 address; absent when the text is no
    // address or the resolver knows no non-empty name. Blocks, and may be called from any thread.
    virtual std::optional<QString> reverseLookup(const QString& address) = 0;
};
