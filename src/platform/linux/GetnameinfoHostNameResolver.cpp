/*
 * Turns a numeric IPv4 or IPv6 address into a host name, blocking for as long as the system
 * resolver takes. Text that is no valid address and addresses without a name both give nothing.
 */
#include "platform/linux/GetnameinfoHostNameResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

std::optional<QString> GetnameinfoHostNameResolver::reverseLookup(const QString& address) {
    const QByteArray text = address.toUtf8();
    sockaddr_storage storage;
    std::memset(&storage, 0, sizeof storage);
    socklen_t length = 0;
    if (address.contains(QLatin1Char(':'))) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        if (::inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) != 1) return std::nullopt;
        length = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        if (::inet_pton(AF_INET, text.constData(), &v4->sin_addr) != 1) return std::nullopt;
        length = sizeof(sockaddr_in);
    }
    char host[1025];
    std::memset(host, 0, sizeof host);
    // Without NI_NAMEREQD an unnamed address would come back as its own digits and pass for a
    // name.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host, sizeof host,
                      nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    host[sizeof host - 1] = '\0';
    const QString name = QString::fromUtf8(host);
    if (name.isEmpty()) return std::nullopt;
    return name;
}
