#include "usb-bridge/LoopbackPeer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace vel::usbmux {

namespace {

// "0100007F:C053" as the kernel's table prints an IPv4 address and port:
// the address's four bytes in memory order read as one host number, the
// port as a plain number, both in hexadecimal.
bool sameEndpoint(std::string_view text, const sockaddr_in& endpoint) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::uint32_t address = 0;
    std::uint32_t port = 0;
    const char* end = text.data() + text.size();
    const auto [addressEnd, addressError] = std::from_chars(text.data(), text.data() + colon, address, 16);
    const auto [portEnd, portError] = std::from_chars(text.data() + colon + 1, end, port, 16);
    return addressError == std::errc() && portError == std::errc() && addressEnd == text.data() + colon &&
           portEnd == end && address == endpoint.sin_addr.s_addr && port == ntohs(endpoint.sin_port);
}

// The inode of the socket whose own end is `local` and whose peer is
// `remote`; empty when the table has no such connection.
std::string socketInode(const sockaddr_in& local, const sockaddr_in& remote) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localText, remoteText, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> localText >> remoteText >> state >> queues >> timer >> retransmits >> uid >> timeout >>
              inode)) {
            continue;
        }
        if (sameEndpoint(localText, local) && sameEndpoint(remoteText, remote)) return inode;
    }
    return {};
}

}  // namespace

bool heldByProcess(int connection, pid_t pid) {
    sockaddr_in ours{};
    sockaddr_in theirs{};
    socklen_t ourLength = sizeof ours;
    socklen_t theirLength = sizeof theirs;
    if (::getsockname(connection, reinterpret_cast<sockaddr*>(&ours), &ourLength) != 0 ||
        ::getpeername(connection, reinterpret_cast<sockaddr*>(&theirs), &theirLength) != 0 ||
        ours.sin_family != AF_INET || theirs.sin_family != AF_INET) {
        return false;
    }
    // The peer's socket is the row of the table seen from its side.
    const std::string inode = socketInode(theirs, ours);
    if (inode.empty() || inode == "0") return false;
    const std::string wanted = "socket:[" + inode + "]";
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* descriptors = ::opendir(folder.c_str());
    if (!descriptors) return false;
    bool held = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.') continue;
        char target[64];
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)) == wanted) {
            held = true;
            break;
        }
    }
    ::closedir(descriptors);
    return held;
}

}  // namespace vel::usbmux
