#pragma once
// Registration of the program as a login item (started when the user logs in).
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    // Registered and not switched off.
    virtual bool isEnabled() const = 0;
    // False when the registration could not be made or removed; nothing is reported beyond that.
    virtual bool registerItem() = 0;
    virtual bool unregisterItem() = 0;
};
