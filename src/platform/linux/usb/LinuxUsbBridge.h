#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/ports/UsbBridgePort.h"
#include "base/MainQueue.h"
#include "platform/linux/usb/LoopHttpClient.h"

namespace vel {

// The bridge program started beside this one, its status words read from
// its standard output, its end noticed and reaped, and the exchanges with the
// device through its local port. Main thread only.
class LinuxUsbBridge final : public UsbBridgePort {
public:
    struct Options {
        std::filesystem::path program;
        std::uint16_t localPort = 49219;
        std::uint16_t remotePort = 49218;
        double syncTimeout = 60;
    };

    static constexpr const char* programName = "VelloraUSBBridge";
    // Tells the bridge which process started it, so a bridge whose parent
    // ended before it could arrange to follow it ends at once.
    static constexpr const char* parentVariable = "VELLORA_BRIDGE_PARENT";

    // The bridge beside the running executable.
    static std::filesystem::path besideThisProgram();

    LinuxUsbBridge(MainQueue& queue, Options options);

    bool installed() const override;
    std::unique_ptr<UsbBridgeProcess> launch(std::function<void(const std::string& word)> onStatus,
                                             std::function<void()> onExit) override;
    void sync(const std::string& code, const std::string& body,
              std::function<void(std::optional<Reply>)> done) override;

    const LoopHttpClient& client() const { return client_; }

private:
    MainQueue& queue_;
    Options options_;
    LoopHttpClient client_;
};

// Splits a child's output into lines across reads; a line longer than the
// limit is dropped whole rather than read in pieces.
class LineReader {
public:
    static constexpr std::size_t lineLimit = 4096;
    // The complete lines in `chunk` together with what came before, without
    // their line feeds; empty lines are left out.
    std::vector<std::string> feed(std::string_view chunk);

private:
    std::string partial_;
    bool overlong_ = false;
};

}  // namespace vel
