#include "connections/participants/MemorySecretStore.h"

namespace vel {

SecretStore::ReadResult MemorySecretStore::read(std::string_view service, std::string_view account) {
    auto it = items_.find(std::pair<std::string, std::string>(service, account));
    if (it == items_.end()) return ReadResult::notFound();
    return ReadResult::found(it->second);
}

SecretStore::WriteResult MemorySecretStore::write(std::string_view service, std::string_view account,
                                                  const Bytes& bytes) {
    items_[{std::string(service), std::string(account)}] = bytes;
    return WriteResult::success();
}

SecretStore::WriteResult MemorySecretStore::remove(std::string_view service, std::string_view account) {
    items_.erase(std::pair<std::string, std::string>(service, account));
    return WriteResult::success();
}

}  // namespace vel
