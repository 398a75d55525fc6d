#pragma once

#include <string>

#include "app/Notice.h"
#include "app/Published.h"

namespace vel {

class Clock;
class DrawingModel;
class MainQueue;
class ParticipantRegistry;
class Settings;

// Whether the hub reaches outside the process: the application's hub runs
// with services (settings written, secrets kept, server listening, keys
// grabbed); a hub without them is the same object used only as a model.
enum class ServiceMode { withoutServices, withServices };

// Where a feature tells the presenter something: the footer's notice, which
// clears by itself a little later. What is told is a value; its sentence is
// made where it is read.
class Notices {
public:
    virtual ~Notices() = default;
    // Also the devices' notice: what happened to the drawing or the library
    // concerns everyone who draws.
    virtual void showNotice(const Notice& notice) = 0;
    // Only the presenter's windows: a sentence about this computer itself (its
    // settings pages, files, clipboard or stored secrets) means nothing on a
    // device, and would push the last sentence for the devices out of their
    // view.
    virtual void showPresenterNotice(const Notice& notice) = 0;
    // The outcome of what `client` asked for: the presenter's windows, and of
    // the devices only the one that asked. Another device did not ask, and a
    // sentence about someone else's save or screenshot would push its own
    // last sentence out of its view.
    virtual void showOutcome(const std::string& client, const Notice& notice) = 0;
    // Takes back a notice told to `client` that no longer holds, if it is
    // still what the client reads.
    virtual void withdrawOutcome(const std::string& client, const Notice& notice) = 0;
    // Takes the notice back from every client still reading it: what it
    // speaks of has ended for all of them at once.
    virtual void withdrawOutcomes(const Notice& notice) = 0;
    // `client` took another step: what it was told of the ones before is no
    // longer what it is doing.
    virtual void stepTaken(const std::string& client) = 0;
};

// What every controller may see of the hub: the loop and the clock, the
// presenter's settings, the change stream its published properties report
// to, the drawing, the participants and the notices. Anything more a
// controller needs it names in its constructor. The participants are read
// here; a controller changes who is there through ConnectionsController, which
// announces it. Everything referred to outlives the controllers.
struct ControllerContext {
    ServiceMode mode;
    MainQueue& queue;
    const Clock& clock;
    Settings& settings;
    ChangeNotifier& willChange;
    DrawingModel& model;
    ParticipantRegistry& participants;
    Notices& notices;

    // The switch tested before writing settings, notifying or holding
    // anything outside the process.
    bool servicesOn() const { return mode == ServiceMode::withServices; }
    // "local", or a participant whose transport is this computer: someone
    // sitting at it, who may answer the system's own dialogs.
    bool isOnThisComputer(const std::string& client) const;
};

}  // namespace vel
