#pragma once
// Reverse lookups through the system resolver (getnameinfo with NI_NAMEREQD).
#include "platform/HostNameResolver.h"

class GetnameinfoHostNameResolver : public HostNameResolver {
public:
    std::optional<QString> reverseLookup(const QString& address) override;
};
