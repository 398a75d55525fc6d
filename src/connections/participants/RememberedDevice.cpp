#include "connections/participants/RememberedDevice.h"

namespace vel {

Json RememberedDevice::toJson() const {
    return Json{
        {"id", id},         {"credentialHash", credentialHash},           {"name", name},
        {"device", device}, {"lastSeen", lastSeen - referenceDateOffset},
    };
}

std::optional<RememberedDevice> RememberedDevice::fromJson(const Json& value) {
    json::ObjectReader reader(value);
    RememberedDevice out;
    out.id = reader.requiredString("id");
    out.credentialHash = reader.requiredString("credentialHash");
    out.name = reader.requiredString("name");
    out.device = reader.requiredString("device");
    out.lastSeen = reader.requiredDouble("lastSeen") + referenceDateOffset;
    if (!reader.ok()) return std::nullopt;
    return out;
}

Json toJson(const std::vector<RememberedDevice>& devices) {
    Json out = Json::array();
    for (const auto& device : devices) out.push_back(device.toJson());
    return out;
}

std::optional<std::vector<RememberedDevice>> rememberedDevicesFromJson(const Json& value) {
    return json::readArray<RememberedDevice>(value, &RememberedDevice::fromJson);
}

}  // namespace vel
