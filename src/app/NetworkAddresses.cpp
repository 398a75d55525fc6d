#include "app/NetworkAddresses.h"

#include <algorithm>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "connections/lan/LANPairing.h"

namespace vel {

std::string_view kindName(InterfaceKind kind) {
    switch (kind) {
        case InterfaceKind::wifi:
            return "Wi-Fi";
        case InterfaceKind::ethernet:
            return "Ethernet";
        case InterfaceKind::other:
            return "Network";
    }
    return "Network";
}

namespace {

bool hasAnyPrefix(std::string_view name, const std::vector<std::string>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& prefix) { return name.starts_with(prefix); });
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Used only when ICU cannot open a collator: digit runs by value, the rest by
// ASCII letters without case.
int naturalCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            std::size_t ei = si, ej = sj;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            if (int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        char x = lowerAscii(a[i]), y = lowerAscii(b[j]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// The user's locale with numeric ordering, made once. Collator::compare is
// const and safe to call from any thread.
const icu::Collator* addressCollator() {
    static const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status) || !made) return std::unique_ptr<icu::Collator>();
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        return made;
    }();
    return collator.get();
}

}  // namespace

const InterfaceNameRules& InterfaceNameRules::standard() {
    static const InterfaceNameRules rules{
        {"utun", "ipsec",  "ppp", "tun",  "tap",   "gif", "stf", "awdl",    "llw",     "wg",   "tailscale",
         "zt",   "docker", "br-", "veth", "virbr", "lxc", "cni", "flannel", "vboxnet", "vmnet"},
        {"en", "eth", "wl"},
    };
    return rules;
}

bool InterfaceNameRules::skipped(std::string_view name) const {
    return hasAnyPrefix(name, skippedPrefixes);
}

bool InterfaceNameRules::preferred(std::string_view name) const {
    return hasAnyPrefix(name, preferredPrefixes);
}

namespace network {

int compareAddressText(std::string_view a, std::string_view b) {
    if (const icu::Collator* collator = addressCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult result =
            collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                  icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
    }
    return naturalCompare(a, b);
}

std::vector<std::string> orderedAddresses(const std::vector<InterfaceAddress>& entries,
                                          const std::optional<std::string>& primary, const InterfaceNameRules& rules) {
    struct Ranked {
        int rank;
        const std::string* address;
    };
    std::vector<Ranked> kept;
    for (const auto& entry : entries) {
        if (rules.skipped(entry.name) || !LANPairing::privateHost(entry.address)) continue;
        // A bridge without a running port, a cable out: nothing answers there.
        if (!entry.running) continue;
        // Host-only networks (a dummy, a test's veth, a container bridge under
        // a name of its own) reach no phone; the system's default route
        // through one says it is the way out, as with a bridge over the LAN.
        const bool isPrimary = primary && *primary == entry.name;
        if (entry.backing == InterfaceBacking::software && !isPrimary) continue;
        bool seen = std::any_of(kept.begin(), kept.end(), [&](const Ranked& r) { return *r.address == entry.address; });
        if (seen) continue;
        int rank = 2;
        if (entry.address.starts_with("169.254.")) {
            rank = 3;
        } else if (isPrimary) {
            rank = 0;
        } else if (rules.preferred(entry.name)) {
            rank = 1;
        }
        kept.push_back({rank, &entry.address});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Ranked& x, const Ranked& y) {
        if (x.rank != y.rank) return x.rank < y.rank;
        return compareAddressText(*x.address, *y.address) < 0;
    });
    std::vector<std::string> out;
    out.reserve(kept.size());
    for (const auto& r : kept) out.push_back(*r.address);
    return out;
}

std::map<std::string, InterfaceKind> networkKinds(const std::vector<InterfaceAddress>& entries,
                                                  const std::function<InterfaceKind(std::string_view)>& kindOf) {
    std::map<std::string, InterfaceKind> kinds;
    for (const auto& entry : entries) kinds.insert_or_assign(entry.address, kindOf(entry.name));
    return kinds;
}

OfferedAddresses offeredAddresses(const NetworkInterfaces& system, const InterfaceNameRules& rules) {
    const std::vector<InterfaceAddress> entries = system.addresses();
    OfferedAddresses offered;
    offered.addresses = orderedAddresses(entries, system.primaryInterface(), rules);
    std::vector<InterfaceAddress> labelled;
    for (const auto& entry : entries) {
        if (std::find(offered.addresses.begin(), offered.addresses.end(), entry.address) != offered.addresses.end()) {
            labelled.push_back(entry);
        }
    }
    offered.kinds = networkKinds(labelled, [&](std::string_view name) { return system.kind(name); });
    return offered;
}

std::string channelLabel(const ControllerParticipant& participant) {
    const std::string_view channel = shownChannel(participant.channel);
    if (participant.channel == Channel::local) return std::string(channel);
    if (mentionsBrowser(participant.device)) return participant.device;
    std::string label;
    label.reserve(participant.device.size() + 4 + channel.size());
    label += participant.device;
    label += " · ";
    label += channel;
    return label;
}

bool mentionsBrowser(std::string_view device) {
    static constexpr std::string_view word = "browser";
    const auto isAscii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    // Most device texts are ASCII: compare them without building ICU strings
    // on every redraw of the windows.
    if (std::all_of(device.begin(), device.end(), isAscii)) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return std::search(device.begin(), device.end(), word.begin(), word.end(),
                           [&](char a, char b) { return lower(a) == b; }) != device.end();
    }
    // Full case folding, so that letters that fold to ASCII ("ſ", the Kelvin
    // sign) count as well, as they would to a reader.
    icu::UnicodeString folded = icu::UnicodeString::fromUTF8(icu::StringPiece(device.data(), device.size()));
    folded.foldCase();
    return folded.indexOf(icu::UnicodeString(u"browser")) >= 0;
}

}  // namespace network
}  // namespace vel
