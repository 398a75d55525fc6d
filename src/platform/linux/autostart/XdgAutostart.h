#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/ports/LoginItemPort.h"

namespace vel {

// The login item as an XDG autostart entry: `<config>/autostart/vellora.desktop`
// naming the program, which every XDG desktop starts at login.
class XdgAutostart final : public LoginItemPort {
public:
    // `configHome`: $XDG_CONFIG_HOME (or ~/.config); `program`: the absolute
    // path of the executable the entry starts.
    XdgAutostart(std::filesystem::path configHome, std::filesystem::path program);

    // $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
    static std::filesystem::path defaultConfigHome();

    bool enabled() const override;
    bool setEnabled(bool on) override;

    std::filesystem::path entryPath() const { return configHome_ / "autostart" / "vellora.desktop"; }
    // The desktop entry's text for `program`.
    static std::string entryText(const std::filesystem::path& program);
    // One Exec argument, quoted and escaped so a launcher gives back exactly
    // `argument`, whatever characters the path holds.
    static std::string execArgument(std::string_view argument);

private:
    std::filesystem::path configHome_;
    std::filesystem::path program_;
};

}  // namespace vel
