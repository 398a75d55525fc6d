// How long a device's pen input takes to reach the screen: one process holds
// the hub on the Qt main loop with its real HTTP server on loopback, the
// overlay window over the whole screen, and a paired, approved device on its
// own thread that posts event batches through the encrypted channel at a
// finger's pace. For every batch it records when the device sent it, when the
// hub's model changed with it (the change that asks the overlay for a frame)
// and when the overlay next painted a frame rendered after that change.
//
// The repaint goes through a real X server where there is one: the display in
// DISPLAY, or else a private Xvfb this program starts and stops itself. With
// neither, Qt's offscreen platform stands in, and the output says so. On the
// private server picom composites, as the program's run script has it, unless
// --compositor off asks for the shaped window of a desktop without one. The
// figures end where the overlay's paint is handed to the X server; a
// compositor's own frame comes after that.
//
// Two canvases are measured: an empty one (each stroke of the device is undone
// as its next one begins, so the drawing stays empty) and one already holding
// --strokes committed strokes of 200 points (by default the most the model
// keeps, so each stroke the device ends pushes the oldest out).
//
// Beside the measured device, --drawers more devices draw in the hub itself at
// the same pace (strokes of 12 batches that they cancel, so the canvas stays
// as the phase wants it), and --main-window on opens the presenter's main
// window over the hub, which then rebuilds and repaints as they draw: the two
// runs with it off and on show what the window costs the overlay.
//
//   overlay_latency_bench [--seconds 10] [--rate 60] [--points 4] [--strokes 300]
//                         [--size 1920x1080] [--platform auto|xcb|offscreen]
//                         [--compositor auto|on|off] [--drawers 15]
//                         [--main-window off|on]
//
// --seconds is per canvas; --points is pen points per batch; --size is the
// private X server's screen (or the stand-in screen offscreen), while an
// existing display keeps its own monitors.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchChild.h"
#include "BenchDevice.h"
#include "BenchDrawing.h"
#include "Harness.h"
#include "app/ConnectionsController.h"
#include "app/DeviceApi.h"
#include "app/DeviceHttp.h"
#include "app/Hub.h"
#include "app/OverlayController.h"
#include "app/transports/wifi/WifiChannel.h"
#include "base/Clock.h"
#include "base/Crypto.h"
#include "base/MemorySettings.h"
#include "base/SerialQueue.h"
#include "connections/lan/LANClient.h"
#include "connections/lan/LANHost.h"
#include "platform/linux/qt/QtMainQueue.h"
#include "platform/linux/x11/X11OverlaySupport.h"
#include "platform/linux/x11/X11Screens.h"
#include "ui/main/qt/MainWindowHost.h"
#include "ui/overlay/InkOverlayWindow.h"

namespace {

using namespace vel;
using bench::Steady;

double secondsNow() {
    return std::chrono::duration<double>(Steady::now().time_since_epoch()).count();
}

// ---- Options ---------------------------------------------------------------------

enum class Platform { automatic, xcb, offscreen };
// Whether a compositing manager runs on the private X server.
enum class Compositor { automatic, on, off };

struct Options {
    double seconds = 10;
    double rate = 60;
    int points = 4;
    int strokes = 300;
    int width = 1920;
    int height = 1080;
    Platform platform = Platform::automatic;
    Compositor compositor = Compositor::automatic;
    int drawers = 15;
    bool mainWindow = false;
};

bool readOptions(Options& o, int argc, char** argv) {
    using Line = bench::CommandLine;
    Line line(
        "usage: overlay_latency_bench [--seconds S] [--rate PER_SECOND] [--points N] [--strokes N]\n"
        "                             [--size WIDTHxHEIGHT] [--platform auto|xcb|offscreen]\n"
        "                             [--compositor auto|on|off] [--drawers N] [--main-window off|on]\n");
    line.choice<bool>("--main-window", o.mainWindow, {{"off", false}, {"on", true}});
    line.number("--drawers", o.drawers, {.zero = bench::Zero::allowed, .most = 64});
    line.choice<Platform>("--platform", o.platform,
                          {{"auto", Platform::automatic}, {"xcb", Platform::xcb}, {"offscreen", Platform::offscreen}});
    line.choice<Compositor>("--compositor", o.compositor,
                            {{"auto", Compositor::automatic}, {"on", Compositor::on}, {"off", Compositor::off}});
    line.value("--size", [&o](std::string_view value) {
        int w = 0;
        int h = 0;
        char tail = 0;
        if (std::sscanf(std::string(value).c_str(), "%dx%d%c", &w, &h, &tail) != 2) return false;
        if (w < 320 || h < 240 || w > 8192 || h > 8192) return false;
        o.width = w;
        o.height = h;
        return true;
    });
    line.number("--seconds", o.seconds);
    line.number("--rate", o.rate);
    line.number("--points", o.points, {.least = 1});
    // Only the drawing may be empty; every other figure must be positive.
    line.number("--strokes", o.strokes, {.zero = bench::Zero::allowed, .most = DrawingModel::maxStrokes});
    return line.read(argc, argv);
}

// ---- A private X server ------------------------------------------------------------

std::optional<std::filesystem::path> findProgram(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            const std::filesystem::path candidate = std::filesystem::path(folder) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

// Xvfb on a display number of its own choosing, which it writes to a pipe
// once it accepts clients.
class PrivateXServer {
public:
    static std::unique_ptr<PrivateXServer> start(const std::filesystem::path& program, int width, int height) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        auto process = bench::Child::start(
            program, {"-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {},
            fds[1]);
        ::close(fds[1]);
        if (!process) {
            ::close(fds[0]);
            return nullptr;
        }
        std::string number;
        const auto deadline = Steady::now() + std::chrono::seconds(10);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
            if (left <= 0) break;
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number.push_back(c);
        }
        ::close(fds[0]);
        if (number.empty()) return nullptr;
        auto server = std::unique_ptr<PrivateXServer>(new PrivateXServer(std::move(process)));
        server->display_ = ":" + number;
        return server;
    }

    const std::string& display() const { return display_; }

private:
    explicit PrivateXServer(std::unique_ptr<bench::Child> process) : process_(std::move(process)) {}
    std::unique_ptr<bench::Child> process_;
    std::string display_;
};

// One screen of the chosen size, where the X server's monitors cannot be read.
class FixedScreen final : public ScreenSource {
public:
    FixedScreen(int width, int height) : width_(width), height_(height) {}
    std::vector<Screen> screens() const override {
        const ScreenRect frame{0, 0, static_cast<double>(width_), static_cast<double>(height_)};
        return {Screen{1, "Screen", frame, frame}};
    }
    ScreenPoint pointer() const override { return {}; }

private:
    int width_;
    int height_;
};

// ---- What is measured ----------------------------------------------------------------

// One record per batch. The device thread writes `sent`, `replied` and
// `kind`; the main thread writes the rest; both are read only after the device
// thread has been joined.
struct Batches {
    explicit Batches(std::size_t capacity)
        : sent(capacity, nan()),
          replied(capacity, nan()),
          accepted(capacity, nan()),
          loopFree(capacity, nan()),
          shown(capacity, nan()),
          flushed(capacity, nan()),
          frameAtAcceptance(capacity, 0),
          kind(capacity, Kind::points) {}
    static double nan() { return std::numeric_limits<double>::quiet_NaN(); }

    std::vector<double> sent;
    // When the device had the whole reply.
    std::vector<double> replied;
    std::vector<double> accepted;
    // When the main loop came to the work queued behind the change (the
    // overlay's render among it): the rest of the request was handled.
    std::vector<double> loopFree;
    std::vector<double> shown;
    std::vector<double> flushed;
    // The overlay's frame when the change arrived: only a frame rendered
    // after it can show the change. An image's cache key changes whenever it
    // is painted, whether the frame is a new image or repainted in place.
    std::vector<qint64> frameAtAcceptance;
    // What the batch carried; written by the device thread.
    enum class Kind : char { begin, points, end };
    std::vector<Kind> kind;
    // The batch whose request the hub is handling, or -1 between requests.
    std::atomic<long> inFlight{-1};
};

// On the main thread: the hub's model changes and the overlay's paints.
class Recorder {
public:
    Recorder(Batches& batches, InkOverlayWindow& overlay, MainQueue& queue)
        : batches_(batches), overlay_(overlay), queue_(queue) {}

    // The devices drawing in the hub itself change the model on the main
    // loop while the measured device's batch may be on its way: those
    // changes are not the hub taking the batch.
    void othersDrawing(bool drawing) { othersDrawing_ = drawing; }

    void modelChanged() {
        if (othersDrawing_) return;
        const long index = batches_.inFlight.load(std::memory_order_acquire);
        if (index < 0) return;
        const auto i = static_cast<std::size_t>(index);
        // A batch with several events changes the model several times; its
        // first change is when the hub took it.
        if (!std::isnan(batches_.accepted[i])) return;
        batches_.accepted[i] = secondsNow();
        batches_.frameAtAcceptance[i] = overlay_.lastFrame().cacheKey();
        pending_.push_back(i);
        // Queued before the hub asks for a frame, so it runs just ahead of
        // the render.
        queue_.post([this, i] { batches_.loopFree[i] = secondsNow(); });
    }

    void frameShown() {
        if (pending_.empty()) return;
        const double now = secondsNow();
        const qint64 frame = overlay_.lastFrame().cacheKey();
        std::erase_if(pending_, [&](std::size_t i) {
            if (batches_.frameAtAcceptance[i] == frame) return false;
            batches_.shown[i] = now;
            painted_.push_back(i);
            return true;
        });
    }

    // Once the window's backing store has handed the painted frame to the
    // window system.
    void frameFlushed() {
        if (painted_.empty()) return;
        const double now = secondsNow();
        for (std::size_t i : painted_) batches_.flushed[i] = now;
        painted_.clear();
    }

private:
    Batches& batches_;
    InkOverlayWindow& overlay_;
    MainQueue& queue_;
    std::vector<std::size_t> pending_;
    // Shown in the frame being painted.
    std::vector<std::size_t> painted_;
    bool othersDrawing_ = false;
};

// Sees the overlay's update requests handled: handling one paints the window
// and flushes the painted part to the window system before it returns,
// however the request came (from Qt's loop or sent at once by the overlay).
class FlushWatch final : public QObject {
public:
    explicit FlushWatch(std::function<void()> flushed) : flushed_(std::move(flushed)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest || handling_) return false;
        handling_ = true;
        watched->event(event);
        handling_ = false;
        flushed_();
        return true;
    }

private:
    std::function<void()> flushed_;
    bool handling_ = false;
};

// ---- The device, on its own thread -------------------------------------------------

using bench::post;
using bench::RawReply;

// Runs a task on the main thread; safe from any thread.
void onMain(QObject& context, std::function<void()> task) {
    QMetaObject::invokeMethod(&context, std::move(task), Qt::QueuedConnection);
}

// What the device asks of the canvas before a measured run.
enum class Canvas { empty, full };

// Devices drawing in the hub itself, on the main loop, each a batch of pen
// points per tick: strokes of 12 batches, each cancelled at its end so the
// canvas keeps what the measured device made of it.
class Drawers {
public:
    Drawers(Hub& hub, int count, const Options& options, Recorder& recorder)
        : hub_(hub), recorder_(recorder), points_(options.points) {
        const Channel channel = Channel::network;
        for (int i = 0; i < count; ++i) {
            const std::string id = "drawer-" + std::to_string(i);
            const std::string credential = crypto::hexLower(crypto::randomBytes(32));
            hub.participants().registerDevice(id, credential, "Drawer " + std::to_string(i), "iPad", channel,
                                              Trust::alwaysAllowed, "", Rejoin::fresh, hub.clock.now());
            devices_.push_back({id, credential});
        }
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(std::max(1, static_cast<int>(1000 / options.rate)));
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        if (count > 0) timer_.start();
    }
    void stop() { timer_.stop(); }

private:
    void tick() {
        recorder_.othersDrawing(true);
        const int step = batch_ % 12;
        for (const auto& [id, credential] : devices_) {
            EventsRequest request;
            request.client = id;
            request.credential = credential;
            InkCommand command;
            command.id = ++sequence_;
            std::vector<InkPoint> points;
            for (int p = 0; p < points_; ++p) {
                const double t = static_cast<double>(batch_ * points_ + p) * 0.001;
                points.push_back(InkPoint{0.1 + std::fmod(t, 0.8), 0.1 + std::fmod(t * 0.7, 0.8), 0.5});
            }
            const std::string strokeID = id + "-" + std::to_string(batch_ / 12);
            if (step == 0) {
                command.kind = "begin";
                InkStroke stroke;
                stroke.id = strokeID;
                stroke.tool = "pen";
                stroke.color = "#FF3B30";
                stroke.width = 4;
                stroke.points = std::move(points);
                command.stroke = std::move(stroke);
            } else if (step == 11) {
                command.kind = "cancel";
            } else {
                command.kind = "points";
                command.strokeID = strokeID;
                command.points = std::move(points);
            }
            request.events = {std::move(command)};
            hub_.deviceApi().events(networkChannel, request);
        }
        ++batch_;
        recorder_.othersDrawing(false);
    }

    Hub& hub_;
    Recorder& recorder_;
    int points_;
    std::vector<std::pair<std::string, std::string>> devices_;
    QTimer timer_;
    long long batch_ = 0;
    std::int64_t sequence_ = 0;
};

struct PhaseRange {
    Canvas canvas = Canvas::empty;
    std::size_t first = 0;  // first measured batch
    std::size_t end = 0;
    std::size_t strokesAtStart = 0;
    std::size_t strokesAtEnd = 0;
    double averageReplyBytes = 0;
};

class Device final : public bench::SecureDevice {
public:
    Device(std::string hostKey, std::uint16_t port, const Options& options, Batches& batches, QObject& main,
           std::shared_ptr<Hub> hub)
        : SecureDevice(hostKey, port), options_(options), batches_(batches), main_(main), hub_(std::move(hub)) {}

    // Pairs (the presenter approves through the hub's own operation), then
    // joins. False with `error` set when a step fails.
    bool connect() {
        return pairAndJoin(client_, "Latency", "iPad", [this] {
            onMain(main_, [hub = hub_, client = client_] { hub->connectionsController().approveController(client); });
        });
    }

    // Readies the canvas on the main thread, lets the overlay settle, then
    // draws strokes at the offered rate for the run's length.
    PhaseRange run(Canvas canvas) {
        PhaseRange range;
        range.canvas = canvas;
        range.strokesAtStart = onMainAndWait([&] {
            prepare(canvas);
            return hub_->model().strokes().size();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        undoEachStroke_ = canvas == Canvas::empty;

        // The first stroke warms the path (the renderer's layer, the server's
        // buffers) and is left out of the figures.
        bench::Pacer pacer(options_.rate, Steady::now());
        for (int b = 0; b < strokeBatches; ++b) {
            sendBatch();
            pacer.step();
            pacer.wait();
        }
        range.first = nextBatch_;
        const std::uint64_t bytesBefore = replyBytes;
        const std::uint64_t repliesBefore = replies;
        const auto until = Steady::now() + bench::span(options_.seconds);
        // Whole strokes, so the canvas ends as it started.
        while (Steady::now() < until || batchInStroke_ != 0) {
            if (nextBatch_ >= batches_.sent.size()) break;
            sendBatch();
            pacer.step();
            pacer.wait();
        }
        range.end = nextBatch_;
        if (replies > repliesBefore) {
            range.averageReplyBytes =
                static_cast<double>(replyBytes - bytesBefore) / static_cast<double>(replies - repliesBefore);
        }
        // The last frames reach the screen before the canvas changes again.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        range.strokesAtEnd = onMainAndWait([&] { return hub_->model().strokes().size(); });
        return range;
    }

    std::uint64_t errors = 0;
    std::string error;
    std::uint64_t replyBytes = 0;
    std::uint64_t replies = 0;

private:
    static constexpr int strokeBatches = 12;  // "begin", ten of "points", "end"

    std::size_t onMainAndWait(const std::function<std::size_t()>& f) {
        std::promise<std::size_t> done;
        auto result = done.get_future();
        onMain(main_, [&] { done.set_value(f()); });
        return result.get();
    }

    void prepare(Canvas canvas) {
        DrawingModel& model = hub_->model();
        model.apply(test::ink::command("clear"), "presenter");
        if (canvas == Canvas::empty) return;
        std::mt19937_64 random(7);
        for (int i = 0; i < options_.strokes; ++i) {
            const std::string id = "canvas-" + std::to_string(i);
            model.apply(bench::beginCommand(id, bench::handPath(200, random)), "presenter");
            model.apply(test::ink::end(id), "presenter");
        }
    }

    bool fail(std::string why) override {
        ++errors;
        if (error.empty()) error = std::move(why);
        return false;
    }

    Json pointList() {
        std::uniform_real_distribution<double> unit(0, 1);
        Json list = Json::array();
        for (int i = 0; i < options_.points; ++i) {
            heading_ += 0.5 * (unit(random_) - 0.5);
            x_ = std::clamp(x_ + 0.003 * std::cos(heading_), 0.05, 0.95);
            y_ = std::clamp(y_ + 0.005 * std::sin(heading_), 0.05, 0.95);
            list.push_back({{"x", x_}, {"y", y_}, {"pressure", 0.4 + 0.6 * unit(random_)}});
        }
        return list;
    }

    void sendBatch() {
        Json events = Json::array();
        const std::string strokeID = "latency-s" + std::to_string(strokeNumber_);
        const Batches::Kind kind = batchInStroke_ == 0                  ? Batches::Kind::begin
                                   : batchInStroke_ < strokeBatches - 1 ? Batches::Kind::points
                                                                        : Batches::Kind::end;
        if (batchInStroke_ == 0) {
            // The previous stroke goes again, so an empty canvas stays empty.
            if (undoEachStroke_ && strokeNumber_ > 0) events.push_back({{"id", nextID_++}, {"kind", "undo"}});
            std::uniform_real_distribution<double> unit(0, 1);
            x_ = 0.1 + 0.8 * unit(random_);
            y_ = 0.1 + 0.8 * unit(random_);
            events.push_back({{"id", nextID_++},
                              {"kind", "begin"},
                              {"stroke",
                               {{"id", strokeID},
                                {"tool", "pen"},
                                {"color", "#3478F6"},
                                {"width", 4},
                                {"smooth", true},
                                {"smoothing", 4},
                                {"points", pointList()}}}});
        } else if (batchInStroke_ < strokeBatches - 1) {
            events.push_back({{"id", nextID_++}, {"kind", "points"}, {"strokeID", strokeID}, {"points", pointList()}});
        } else {
            events.push_back({{"id", nextID_++}, {"kind", "end"}, {"strokeID", strokeID}});
        }
        if (++batchInStroke_ == strokeBatches) {
            batchInStroke_ = 0;
            ++strokeNumber_;
        }

        const std::string envelope =
            lan_.seal(request("POST", "/api/events", {{"client", client_}, {"events", std::move(events)}}));
        const std::uint64_t sequence = lan_.sequence();
        const std::size_t index = nextBatch_++;
        batches_.kind[index] = kind;
        batches_.sent[index] = secondsNow();
        batches_.inFlight.store(static_cast<long>(index), std::memory_order_release);
        const std::optional<RawReply> reply = post(port_, envelope);
        batches_.inFlight.store(-1, std::memory_order_release);
        batches_.replied[index] = secondsNow();
        if (!answered(reply)) return;
        ++replies;
        replyBytes += reply->body.size();
        answers(*reply, sequence);
    }

    const std::string client_ = "latency-device";
    const Options& options_;
    Batches& batches_;
    QObject& main_;
    std::shared_ptr<Hub> hub_;
    std::int64_t nextID_ = 1;
    std::size_t nextBatch_ = 0;
    int batchInStroke_ = 0;
    int strokeNumber_ = 0;
    bool undoEachStroke_ = false;
    std::mt19937_64 random_{11};
    double x_ = 0.5;
    double y_ = 0.5;
    double heading_ = 0;
};

// ---- Figures ---------------------------------------------------------------------------

using bench::Spread;
using bench::spread;

void printSpread(const char* label, const Spread& s) {
    std::printf("  %-22s p50 %7.2f  p90 %7.2f  p99 %7.2f  max %7.2f ms  (%zu batches)\n", label, s.p50 * 1e3,
                s.p90 * 1e3, s.p99 * 1e3, s.max * 1e3, s.count);
}

struct PhaseFigures {
    Spread shownAfterAccepted;
    Spread shownAfterSent;
    Spread acceptedAfterSent;
    Spread flushedAfterShown;
    Spread repliedAfterSent;
    Spread loopFreeAfterAccepted;
    Spread shownAfterLoopFree;
    // shown - accepted by what the batch carried.
    Spread byKind[3];
    // shown - sent by what the batch carried: what the device feels.
    Spread sentByKind[3];
    double rate = 0;
    std::size_t neverAccepted = 0;
    std::size_t neverShown = 0;
};

PhaseFigures figures(const Batches& b, const PhaseRange& range) {
    PhaseFigures f;
    std::vector<double> kinds[3];
    std::vector<double> sentKinds[3];
    std::vector<double> shownAccepted, shownSent, acceptedSent, flushedShown, repliedSent, freeAccepted, shownFree;
    if (range.end > range.first + 1) {
        f.rate = static_cast<double>(range.end - range.first - 1) / (b.sent[range.end - 1] - b.sent[range.first]);
    }
    for (std::size_t i = range.first; i < range.end; ++i) {
        if (!std::isnan(b.replied[i])) repliedSent.push_back(b.replied[i] - b.sent[i]);
        if (std::isnan(b.accepted[i])) {
            ++f.neverAccepted;
            continue;
        }
        acceptedSent.push_back(b.accepted[i] - b.sent[i]);
        if (std::isnan(b.shown[i])) {
            ++f.neverShown;
            continue;
        }
        shownAccepted.push_back(b.shown[i] - b.accepted[i]);
        kinds[static_cast<int>(b.kind[i])].push_back(b.shown[i] - b.accepted[i]);
        sentKinds[static_cast<int>(b.kind[i])].push_back(b.shown[i] - b.sent[i]);
        shownSent.push_back(b.shown[i] - b.sent[i]);
        if (!std::isnan(b.flushed[i])) flushedShown.push_back(b.flushed[i] - b.shown[i]);
        if (!std::isnan(b.loopFree[i])) {
            freeAccepted.push_back(b.loopFree[i] - b.accepted[i]);
            shownFree.push_back(b.shown[i] - b.loopFree[i]);
        }
    }
    f.shownAfterAccepted = spread(std::move(shownAccepted));
    f.shownAfterSent = spread(std::move(shownSent));
    f.acceptedAfterSent = spread(std::move(acceptedSent));
    f.flushedAfterShown = spread(std::move(flushedShown));
    f.repliedAfterSent = spread(std::move(repliedSent));
    f.loopFreeAfterAccepted = spread(std::move(freeAccepted));
    f.shownAfterLoopFree = spread(std::move(shownFree));
    for (int k = 0; k < 3; ++k) {
        f.byKind[k] = spread(std::move(kinds[k]));
        f.sentByKind[k] = spread(std::move(sentKinds[k]));
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(options, argc, argv)) return 2;
    ::signal(SIGPIPE, SIG_IGN);

    // Where the window goes: the display already there, a private Xvfb, or
    // no window system at all.
    std::unique_ptr<PrivateXServer> xserver;
    std::unique_ptr<bench::Child> compositor;
    std::string where;
    bool xcb = false;
    const bool haveDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (options.platform != Platform::offscreen) {
        if (haveDisplay) {
            xcb = true;
            where = "xcb on the display " + qEnvironmentVariable("DISPLAY").toStdString();
        } else if (const auto program = findProgram("Xvfb")) {
            xserver = PrivateXServer::start(*program, options.width, options.height);
            if (xserver) {
                ::setenv("DISPLAY", xserver->display().c_str(), 1);
                xcb = true;
                where = "xcb on a private Xvfb " + xserver->display();
            }
        }
        if (!xcb && options.platform == Platform::xcb) {
            std::fprintf(stderr, "no X display: DISPLAY is not set and Xvfb could not be started\n");
            return 1;
        }
    }
    if (!xcb) where = "offscreen (no X server: Qt's offscreen platform)";
    ::setenv("QT_QPA_PLATFORM", xcb ? "xcb" : "offscreen", 1);

    // Reached before Qt, as the application does.
    std::unique_ptr<X11OverlaySupport> overlaySupport = xcb ? X11OverlaySupport::open(std::string()) : nullptr;
    if (xcb && !overlaySupport) {
        std::fprintf(stderr, "the X display cannot be reached\n");
        return 1;
    }
    // The private screen gets the compositor the program's own run script
    // gives it, so the overlay is a translucent window as on a desktop.
    if (xserver && options.compositor != Compositor::off) {
        if (const auto picom = findProgram("picom")) {
            compositor = bench::Child::start(*picom, {"--backend", "xrender", "--config", "/dev/null"}, {});
            const auto deadline = Steady::now() + std::chrono::seconds(5);
            while (compositor && !overlaySupport->compositing() && Steady::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (!overlaySupport->compositing()) {
            compositor.reset();
            if (options.compositor == Compositor::on) {
                std::fprintf(stderr, "no compositing manager could be started (picom)\n");
                return 1;
            }
        }
    }
    InkOverlayWindow::prepareApplication();
    QGuiApplication app(argc, argv);
    QObject mainContext;

    QtMainQueue queue;
    SystemClock clock;
    MemorySettings settings;

    std::shared_ptr<X11Screens> x11Screens;
    std::string screenNote;
    if (xcb) {
        X11Screens::OpenError error{};
        x11Screens = X11Screens::open(queue, std::string(), &error);
        if (!x11Screens)
            screenNote = " (the X server's monitors unreadable: " + std::string(X11Screens::userText(error)) + ")";
    }
    std::shared_ptr<ScreenSource> screens = x11Screens;
    if (!screens) screens = std::make_shared<FixedScreen>(options.width, options.height);

    auto overlay = std::make_shared<InkOverlayWindow>(queue, clock, overlaySupport.get());
    if (x11Screens) {
        // Wired as the application wires it.
        x11Screens->onCompositorChanged.listen([weak = std::weak_ptr<InkOverlayWindow>(overlay)] {
            if (auto window = weak.lock()) window->compositingChanged();
        });
    }
    HubServices services(ServiceMode::withoutServices, queue, clock, settings);
    services.screens = screens;
    services.overlay = overlay;
    services.serverPort = 0;
    services.serverBind = BindAddress::loopbackOnly;
    // Replies are sealed away from the main thread, as the program has it.
    services.replyQueue = std::make_shared<ThreadSerialQueue>("Vellora.replies");
    std::shared_ptr<Hub> hub = Hub::create(std::move(services));
    hub->startServer();
    if (hub->serverFailed.get()) {
        std::fprintf(stderr, "the hub's server did not start\n");
        return 1;
    }
    // Placed over its screen and brought to the front by the hub itself.
    hub->overlayController().screen().refreshScreens();

    const auto perPhase = static_cast<std::size_t>(options.seconds * options.rate) + 200;
    Batches batches(2 * perPhase);
    Recorder recorder(batches, *overlay, queue);
    // The hub hears of the drawing's changes itself and announces them; a
    // new revision at an announcement is a change of the drawing.
    const DrawingModel& model = hub->model();
    std::int64_t seenRevision = model.revision();
    hub->willChange.subscribe([&recorder, &model, &seenRevision] {
        if (model.revision() == seenRevision) return;
        seenRevision = model.revision();
        recorder.modelChanged();
    });
    overlay->onFrameShown.listen([&recorder] { recorder.frameShown(); });
    FlushWatch flushWatch([&recorder] { recorder.frameFlushed(); });
    overlay->installEventFilter(&flushWatch);

    Drawers drawers(*hub, options.drawers, options, recorder);
    std::unique_ptr<ui::MainWindowHost> mainWindow;
    if (options.mainWindow) {
        mainWindow = std::make_unique<ui::MainWindowHost>(hub);
        if (!mainWindow->window()) {
            std::fprintf(stderr, "the main window did not load\n");
            return 1;
        }
        mainWindow->show();
    }

    Device device(hub->secureLAN().publicKey(), hub->server().port(), options, batches, mainContext, hub);
    std::vector<PhaseRange> phases;
    std::thread client([&] {
        if (device.connect()) {
            phases.push_back(device.run(Canvas::empty));
            if (device.errors == 0) phases.push_back(device.run(Canvas::full));
        }
        onMain(mainContext, [] { QCoreApplication::quit(); });
    });
    QCoreApplication::exec();
    client.join();
    drawers.stop();

    std::printf("platform: %s%s\n", where.c_str(), screenNote.c_str());
    std::printf("overlay: %dx%d at pixel ratio %.2f, %s; %.0f batches/s of %d pen points, strokes of 12 batches\n",
                overlay->width(), overlay->height(), overlay->devicePixelRatio(),
                !overlaySupport                 ? "translucent (no window system)"
                : overlaySupport->compositing() ? (compositor ? "translucent over picom" : "translucent")
                                                : "no compositor (shaped window)",
                options.rate, options.points);
    std::printf("beside it: %d devices drawing in the hub at the same pace; main window %s\n", options.drawers,
                mainWindow ? "open and repainting" : "closed");
    if (device.errors != 0) {
        std::printf("device errors: %llu, first: %s\n", static_cast<unsigned long long>(device.errors),
                    device.error.c_str());
        hub->server().stop();
        return 1;
    }

    bool met = true;
    for (const PhaseRange& range : phases) {
        const PhaseFigures f = figures(batches, range);
        std::printf(
            "canvas with %zu committed strokes (%zu at the end), %.1f batches/s achieved, replies of %.0f kB:\n",
            range.strokesAtStart, range.strokesAtEnd, f.rate, range.averageReplyBytes / 1e3);
        printSpread("shown - accepted", f.shownAfterAccepted);
        printSpread("shown - sent", f.shownAfterSent);
        printSpread("accepted - sent", f.acceptedAfterSent);
        printSpread("replied - sent", f.repliedAfterSent);
        // The overlay shows a batch before the hub writes the reply, so the
        // frame usually comes before the request is done (a negative figure).
        std::printf("  the request against the frame:\n");
        printSpread("  request done - accepted", f.loopFreeAfterAccepted);
        printSpread("  shown - request done", f.shownAfterLoopFree);
        printSpread("  flushed - shown", f.flushedAfterShown);
        std::printf("  shown - accepted by batch:\n");
        printSpread("  \"begin\"", f.byKind[0]);
        printSpread("  \"points\"", f.byKind[1]);
        printSpread("  \"end\"", f.byKind[2]);
        std::printf("  shown - sent by batch:\n");
        printSpread("  \"begin\"", f.sentByKind[0]);
        printSpread("  \"points\"", f.sentByKind[1]);
        printSpread("  \"end\"", f.sentByKind[2]);
        if (f.neverAccepted || f.neverShown) {
            std::printf("  batches the hub never took: %zu, never shown: %zu\n", f.neverAccepted, f.neverShown);
        }
        if (f.shownAfterAccepted.count == 0 || f.shownAfterAccepted.p50 > 0.016) met = false;
    }
    std::printf("target: median shown - accepted <= 16 ms on both canvases: %s\n", met ? "met" : "MISSED");
    hub->server().stop();
    return 0;
}
