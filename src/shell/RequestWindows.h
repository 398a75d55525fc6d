#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "app/Hub.h"

class QWidget;

namespace vel {

class RequestWindow;

// Where the presenter answers a waiting device without the desktop's
// notifications: one small window per device, with who asks, the comparison
// code, the always-allow choice and the two answers. A window lasts while its
// device waits; whichever place answers first wins, and the window goes.
// Needs a QApplication. Main thread only.
class RequestWindows {
public:
    explicit RequestWindows(std::shared_ptr<Hub> hub);
    ~RequestWindows();
    RequestWindows(const RequestWindows&) = delete;
    RequestWindows& operator=(const RequestWindows&) = delete;

    // Shows the window of this waiting device, or brings its open one
    // forward. False (and no window) when the device does not wait.
    bool open(const std::string& id);

    // The open window of a device, if any.
    QWidget* window(const std::string& id) const;
    std::size_t openCount() const;

private:
    void follow(const std::vector<ControllerParticipant>& waiting);

    std::weak_ptr<Hub> hub_;
    std::map<std::string, QPointer<RequestWindow>> windows_;
    std::uint64_t waitingToken_ = 0;
};

}  // namespace vel
