#pragma once

#include <string_view>

#include "app/OwnSecrets.h"
#include "connections/protocol/Wire.h"

namespace vel {

// Where the listener stands, as the program acts on it; the status line says
// userText() of it.
enum class ServerStatus { starting, ready, failed };

// The hub's fixed texts, names and periods. The hub inherits them, so every
// reader names them as Hub::…; units that only need a sentence include this
// header alone.
struct HubTexts {
    static constexpr std::string_view localClient = wire::client::local;
    static constexpr std::string_view mouseClient = wire::client::mouse;
    static constexpr std::string_view usbClientPrefix = wire::client::usbPrefix;

    static constexpr std::string_view secretsFailureText =
        "Vellora can't save its connection secrets. New devices may be refused, and devices may need the code "
        "again after Vellora restarts. Make sure the disk has free space and the keyring is unlocked, then quit and "
        "reopen Vellora.";
    // Said when the Wi-Fi connection key kept from the last run could not be
    // used and a new one was made.
    static constexpr std::string_view hostKeyReplacedText =
        "Vellora made a new Wi-Fi connection key because the saved one was damaged. Codes shown before no longer "
        "work: show the new code in Vellora → Connections.";
    static constexpr std::string_view unavailableText = "Unavailable";
    static constexpr std::string_view libraryNoticeText = "Images and saved projects are kept on this computer.";
    // Said when the drawing has grown as large as a device can receive.
    static constexpr std::string_view drawingFullText =
        "This drawing is as large as devices can receive, so new lines aren't added. Erase or clear some strokes "
        "to keep drawing.";
    // Said wherever the encrypted link would be offered while the origin is
    // the built-in one.
    static constexpr std::string_view ownOriginNeededText =
        "The encrypted browser page needs an https address of your own: add it in Settings → Connections, or use "
        "the link for any browser.";

    // Where secrets of the hub itself live in the secret store (the
    // connection items are RememberedDevices' own).
    static constexpr std::string_view secretService = ownSecretService;

    // Timer periods and delays, in seconds.
    static constexpr double modelTickInterval = 0.1;
    static constexpr double housekeepingInterval = 1.0;
    static constexpr double noticeDuration = 6.0;
    static constexpr double finishedTimerLinger = 6.0;

    // Settings keys the hub reads at construction.
    struct Keys {
        // The https origins of the controller page (each "https://" and a
        // host name): the one that serves the page prefixes every pairing
        // link; browsers on either may call /api/secure.
        static constexpr std::string_view controllerOrigin = "controllerOrigin";
        static constexpr std::string_view otherControllerOrigin = "otherControllerOrigin";
    };
};

constexpr std::string_view userText(ServerStatus status) {
    switch (status) {
        case ServerStatus::starting:
            return "Starting…";
        case ServerStatus::ready:
            return "Ready for drawing devices";
        case ServerStatus::failed:
            return "Vellora can't accept connections. Another copy may be running. Quit it and try again.";
    }
    return "Starting…";
}

}  // namespace vel
