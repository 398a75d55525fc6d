#include "platform/linux/network/LinuxNetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

namespace vel {

namespace {

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <typename T>
std::optional<T> number(std::string_view text, int base) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A name that can only mean one entry of /sys/class/net.
bool plainInterfaceName(std::string_view name) {
    return !name.empty() && name.size() < IFNAMSIZ && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> defaultRouteInterface(std::string_view text) {
    std::optional<std::string> best;
    std::uint64_t bestMetric = std::numeric_limits<std::uint64_t>::max();
    int column[5] = {-1, -1, -1, -1, -1};  // Iface, Destination, Flags, Metric, Mask
    bool header = true;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        auto cells = fields(line);
        if (header) {
            // Columns are found by name, so a kernel that adds one still parses.
            static constexpr std::string_view names[5] = {"Iface", "Destination", "Flags", "Metric", "Mask"};
            for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
                for (int n = 0; n < 5; ++n) {
                    if (cells[static_cast<std::size_t>(c)] == names[n]) column[n] = c;
                }
            }
            for (int n : column) {
                if (n < 0) return std::nullopt;
            }
            header = false;
            continue;
        }
        auto cell = [&](int n) -> std::string_view {
            auto c = static_cast<std::size_t>(column[n]);
            return c < cells.size() ? cells[c] : std::string_view();
        };
        auto destination = number<std::uint32_t>(cell(1), 16);
        auto flags = number<std::uint32_t>(cell(2), 16);
        auto metric = number<std::uint64_t>(cell(3), 10);
        auto mask = number<std::uint32_t>(cell(4), 16);
        if (cell(0).empty() || !destination || !flags || !metric || !mask) continue;
        if (*destination != 0 || *mask != 0) continue;
        if (!(*flags & RTF_UP) || (*flags & RTF_REJECT)) continue;
        if (!best || *metric < bestMetric) {
            best = std::string(cell(0));
            bestMetric = *metric;
        }
    }
    return best;
}

std::optional<std::string> defaultRoute6Interface(std::string_view text) {
    std::optional<std::string> best;
    std::uint32_t bestMetric = std::numeric_limits<std::uint32_t>::max();
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // destination, its prefix length, source, its prefix length, next hop,
        // metric, references, use, flags, interface.
        auto cells = fields(line);
        if (cells.size() != 10) continue;
        auto prefix = number<std::uint32_t>(cells[1], 16);
        auto metric = number<std::uint32_t>(cells[5], 16);
        auto flags = number<std::uint32_t>(cells[8], 16);
        if (!prefix || !metric || !flags || *prefix != 0) continue;
        if (cells[0].size() != 32 || cells[0].find_first_not_of('0') != std::string_view::npos) continue;
        if (!(*flags & RTF_UP) || (*flags & RTF_REJECT)) continue;
        if (!best || *metric < bestMetric) {
            best = std::string(cells[9]);
            bestMetric = *metric;
        }
    }
    return best;
}

InterfaceBacking sysfsInterfaceBacking(const std::filesystem::path& sysClassNet, std::string_view name) {
    // Stacks are shallow (a VLAN on a bond on two ports); the bound keeps a
    // tree that loops from looping here.
    constexpr int deepest = 8;
    const auto backed = [&](const auto& self, std::string_view interface, int depth) -> bool {
        if (depth > deepest || !plainInterfaceName(interface)) return false;
        const std::filesystem::path entry = sysClassNet / std::string(interface);
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(entry / "device", error))) return true;
        for (std::filesystem::directory_iterator it(entry, error), end; !error && it != end; it.increment(error)) {
            const std::string file = it->path().filename().string();
            if (file.starts_with("lower_") && self(self, std::string_view(file).substr(6), depth + 1)) return true;
        }
        return false;
    };
    return backed(backed, name, 0) ? InterfaceBacking::hardware : InterfaceBacking::software;
}

InterfaceKind sysfsInterfaceKind(const std::filesystem::path& sysClassNet, std::string_view name) {
    if (!plainInterfaceName(name)) return InterfaceKind::other;
    const std::filesystem::path entry = sysClassNet / std::string(name);
    // Presence is enough: phy80211 is a link whose target need not be read.
    auto present = [](const std::filesystem::path& path) {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(path, error));
    };
    if (present(entry / "wireless") || present(entry / "phy80211")) return InterfaceKind::wifi;
    std::ifstream typeFile(entry / "type");
    std::string type;
    if (typeFile >> type && type == "1") return InterfaceKind::ethernet;
    return InterfaceKind::other;
}

std::vector<InterfaceAddress> readInterfaceAddresses(const std::filesystem::path& sysClassNet) {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name) continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
        const bool running = (entry->ifa_flags & IFF_RUNNING) != 0;
        out.push_back({entry->ifa_name, text, running, sysfsInterfaceBacking(sysClassNet, entry->ifa_name)});
    }
    ::freeifaddrs(list);
    return out;
}

LinuxNetworkInterfaces::LinuxNetworkInterfaces(std::filesystem::path procNetRoute, std::filesystem::path sysClassNet)
    : procNetRoute_(std::move(procNetRoute)), sysClassNet_(std::move(sysClassNet)) {}

std::vector<InterfaceAddress> LinuxNetworkInterfaces::addresses() const {
    return readInterfaceAddresses(sysClassNet_);
}

std::optional<std::string> LinuxNetworkInterfaces::primaryInterface() const {
    const auto read = [](const std::filesystem::path& path) -> std::optional<std::string> {
        std::ifstream in(path);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    if (auto table = read(procNetRoute_)) {
        if (auto name = defaultRouteInterface(*table)) return name;
    }
    // Links are IPv4, but on a network that routes only IPv6 the interface
    // that carries it is still the room's network, and its private IPv4
    // address the one a phone there can reach.
    if (auto table = read(procNetRoute_.parent_path() / "ipv6_route")) return defaultRoute6Interface(*table);
    return std::nullopt;
}

InterfaceKind LinuxNetworkInterfaces::kind(std::string_view interfaceName) const {
    return sysfsInterfaceKind(sysClassNet_, interfaceName);
}

}  // namespace vel
