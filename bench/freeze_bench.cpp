// What one approved device can do to everyone else with what it sends, over
// real loopback sockets, beside an unrelated device that asks for the state
// document every 50 ms:
//
//   text      it places the largest text the drawing model takes (a letter
//             with thirty marks, over and over, as many as the bytes allow;
//             with --million-marks one letter carrying a million marks, as
//             the model took before it bounded text by its bytes) and moves
//             it every 50 ms, while the overlay draws every change of the
//             drawing on a 3840 x 2160 frame, as the presenter's screen does
//   pictures  it sends 64 imports in 60 s of a 10000 x 10000 progressive
//             JPEG of 100 scans (--png: a blank PNG of 100 megapixels),
//             each on its own connection without waiting for the last,
//             while a third device imports a 64 x 64 picture every 3 s
//   crowd     five devices import a blank 9,990 x 9,990 PNG at once, each
//             waiting for its answer; then one device keeps three such
//             imports in flight while another imports a 1,200 x 900 JPEG
//             every 2 s
//
// The figures: the unrelated device's waits, the longest turn of the main
// loop, the hub's memory (resident, sampled), and for the pictures the other
// device's imports, what the attacker's imports were answered, and the work
// the hub still did once the attacker stopped; for the crowd, how many of
// the five were answered and when, when the last picture was stored, and
// what the JPEG waited.
//
//   freeze_bench [--scenario all|text|pictures|crowd] [--seconds S] [--million-marks] [--font-size N] [--png]
//
// The text is 144 px, the largest size, unless --font-size says otherwise.

#include <sys/resource.h>
#include <time.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchDevice.h"
#include "Harness.h"
#include "LiveHub.h"
#include "app/LibraryController.h"
#include "app/OverlayController.h"
#include "app/ports/NoInkOverlay.h"
#include "base/SerialQueue.h"
#include "connections/lan/Base64.h"
#include "connections/lan/LANHost.h"
#include "drawing/DrawingModel.h"
#include "platform/linux/imagecodec/LinuxImageCodec.h"
#include "platform/linux/library/FolderImageLibrary.h"
#include "support/HostileImages.h"
#include "support/HostileText.h"
#include "ui/overlay/InkRenderer.h"

namespace {

using namespace vel;
using bench::secondsSince;
using bench::Steady;
namespace fs = std::filesystem;

struct Options {
    std::string scenario = "all";
    double seconds = 20;
    bool millionMarks = false;
    int fontSize = 144;
    bool png = false;
};

bool readOptions(Options& o, int argc, char** argv) {
    bench::CommandLine line(
        "usage: freeze_bench [--scenario all|text|pictures|crowd] [--seconds S] [--million-marks] [--font-size N]\n"
        "                    [--png]\n");
    line.choice<std::string>("--scenario", o.scenario,
                             {{"all", "all"}, {"text", "text"}, {"pictures", "pictures"}, {"crowd", "crowd"}});
    line.number("--seconds", o.seconds, {.most = 300});
    line.flag("--million-marks", o.millionMarks);
    line.number("--font-size", o.fontSize, {.most = 144, .least = 8});
    line.flag("--png", o.png);
    return line.read(argc, argv);
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The overlay as the presenter's screen has it: every change of the drawing
// drawn once on a 3840 x 2160 frame on the main loop, changes that come
// within one turn drawn together, and a device's reply sent after the frame
// that shows its batch.
class PaintingOverlay final : public NoInkOverlay {
public:
    PaintingOverlay(MainQueue& queue, const Clock& clock) : queue_(queue), renderer_(clock) {
        frame_ = QImage(3840, 2160, QImage::Format_ARGB32_Premultiplied);
        // The font database is read once a program first draws text, which
        // a running program has long done.
        QPainter warm(&frame_);
        warm.drawText(QPointF(10, 10), QStringLiteral("W"));
    }

    void setModel(DrawingModel* model) override { renderer_.setModel(model); }
    void setNeedsDisplay() override {
        if (scheduled_) return;
        scheduled_ = true;
        queue_.post([this] { paint(); });
    }
    void displayNow() override { paint(); }
    void afterFrame(std::function<void()> reply) override {
        paint();
        reply();
    }
    void receiveRemoteInk(const InkStroke&) override { setNeedsDisplay(); }
    void laserMoved(const InkStroke&) override { setNeedsDisplay(); }

    std::vector<double> frameSeconds;

private:
    // Only frames that changed something count, in processor time of the
    // main thread: on a busy machine the time between start and end also
    // holds whatever else ran.
    void paint() {
        scheduled_ = false;
        const double start = threadSeconds();
        const InkRenderer::FrameUpdate update = renderer_.paintFrame(frame_, QSizeF(3840, 2160));
        if (!update.changed.isEmpty()) frameSeconds.push_back(threadSeconds() - start);
    }
    static double threadSeconds() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }

    MainQueue& queue_;
    InkRenderer renderer_;
    QImage frame_;
    bool scheduled_ = false;
};

// A device of the room on the encrypted channel, paired and let in before
// anything happens.
class Device final : public bench::ExplainingDevice {
public:
    Device(const std::string& hostKey, std::uint16_t port, std::string client, std::string from)
        : ExplainingDevice(hostKey, port, std::move(from)), client_(std::move(client)) {}

    bool enter(bench::LiveHub& hub) {
        return pairAndJoin(client_, "Device " + client_, "iPhone", [&] { hub.ask(client_); });
    }

    Json events(std::vector<InkCommand> commands) {
        Json list = Json::array();
        for (InkCommand& command : commands) {
            command.id = ++lastID_;
            list.push_back(toJson(command));
        }
        return request("POST", "/api/events", Json{{"client", client_}, {"events", list}});
    }
    // One exchange whose reply is opened; its seconds, or nullopt.
    std::optional<double> timed(const Json& inner) {
        const Steady::time_point start = Steady::now();
        if (!exchange(inner)) return std::nullopt;
        return secondsSince(start);
    }
    Json state() const { return request("GET", ("/api/state?client=" + client_).c_str(), Json::object()); }
    // One exchange; its opened reply, or nullopt.
    std::optional<Json> answer(const Json& inner) { return exchange(inner); }

    // Sent on a thread of its own, not waiting for the last: what the hub
    // answered, or "no reply".
    std::string sendAndForget(const Json& inner) {
        std::string envelope;
        std::uint64_t sequence = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            envelope = lan_.seal(inner);
            sequence = lan_.sequence();
        }
        const std::optional<bench::RawReply> reply = bench::post(port_, envelope, source());
        if (!reply) return "no reply";
        if (reply->status != 200) return "status " + std::to_string(reply->status);
        try {
            const Json answer = lan_.open(reply->body, sequence);
            const int status = answer.value("status", 0);
            if (status != 200) return "refused " + std::to_string(status) + ": " + answer["body"].value("error", "");
            return "answered";
        } catch (const std::exception& e) {
            return std::string("reply did not open: ") + e.what();
        }
    }

    // Like sendAndForget, from several threads of one device: the ids are
    // given and the request written whole under `order`, so the requests
    // reach the hub in the order of their ids, as one page's would.
    std::string sendInOrder(std::vector<InkCommand> commands, std::mutex& order) {
        std::unique_lock<std::mutex> lock(order);
        const Json inner = events(std::move(commands));
        std::string envelope;
        std::uint64_t sequence = 0;
        {
            std::lock_guard<std::mutex> sealing(mutex_);
            envelope = lan_.seal(inner);
            sequence = lan_.sequence();
        }
        std::optional<bench::RawReply> reply;
        std::thread posting([&] { reply = bench::post(port_, envelope, source()); });
        // The whole request is on its way well before the next is sealed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lock.unlock();
        posting.join();
        if (!reply) return "no reply";
        if (reply->status != 200) return "status " + std::to_string(reply->status);
        try {
            const Json answer = lan_.open(reply->body, sequence);
            const int status = answer.value("status", 0);
            if (status != 200) return "refused " + std::to_string(status) + ": " + answer["body"].value("error", "");
            return "answered, ack " + std::to_string(answer["body"].value("ack", std::int64_t{-1})) + " of " +
                   std::to_string(inner["body"]["events"][0].value("id", std::int64_t{-1}));
        } catch (const std::exception& e) {
            return std::string("reply did not open: ") + e.what();
        }
    }

private:
    std::string client_;
    std::int64_t lastID_ = 0;
    std::mutex mutex_;
};

struct Figures {
    std::vector<double> waits;
    int unanswered = 0;
    std::map<std::string, int> failures;
    double longestTurn = 0;
    long peakResident = 0;
};

// Turns the loop until `done`, timing each turn and sampling the memory.
void run(bench::LiveHub& hub, Figures& f, const std::function<bool()>& done) {
    Steady::time_point sampled = Steady::now();
    while (!done()) {
        const Steady::time_point start = Steady::now();
        hub.loop.runOnce(0.002);
        hub.approvePending();
        f.longestTurn = std::max(f.longestTurn, secondsSince(start));
        if (secondsSince(sampled) > 0.1) {
            sampled = Steady::now();
            f.peakResident = std::max(f.peakResident, residentKilobytes());
        }
    }
}

// Sends one request and counts how long its answer took, or why none came.
void timeOne(Device& device, const Json& request, Figures& f) {
    const std::optional<double> wait = device.timed(request);
    if (wait) {
        f.waits.push_back(*wait);
    } else {
        ++f.unanswered;
        ++f.failures[device.lastFailure().substr(0, 100)];
    }
}

// The unrelated device asks every 50 ms until `until`.
void poll(Device& device, Steady::time_point until, Figures& f) {
    const Json asking = device.state();
    while (Steady::now() < until) {
        timeOne(device, asking, f);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void printWaits(const char* who, const Figures& f) {
    const bench::Spread s = bench::spread(f.waits);
    std::printf("  %s: %zu answered, %d not; wait p50 %.3f s  p99 %.3f s  worst %.3f s\n", who, s.count, f.unanswered,
                s.p50, s.p99, s.max);
}

bool enterAll(bench::LiveHub& hub, const std::vector<Device*>& devices) {
    std::atomic<int> entered{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (Device* device : devices) {
        threads.emplace_back([&, device] {
            if (!device->enter(hub)) {
                std::printf("  a device could not join: %s\n", device->lastFailure().c_str());
                failed = true;
            }
            ++entered;
        });
    }
    hub.runUntil([&] { return entered.load() == static_cast<int>(devices.size()); });
    for (std::thread& t : threads) t.join();
    return !failed;
}

void textScenario(const Options& options) {
    const std::string text = options.millionMarks ? test::hostile::stackedMarks(1'000'000)
                                                  : test::hostile::markedLetters(DrawingModel::maxTextBytes,
                                                                                 DrawingModel::maxMarksPerCharacter);
    std::printf(
        "text: %s (%zu bytes) at %d px placed and moved every 50 ms, while an unrelated device polls "
        "(%.0f s)\n",
        options.millionMarks ? "one letter with a million marks" : "the largest text the model takes", text.size(),
        options.fontSize, options.seconds);
    std::shared_ptr<PaintingOverlay> overlay;
    bench::LiveHub hub({}, [&](HubServices& services) {
        overlay = std::make_shared<PaintingOverlay>(services.queue, services.clock);
        services.overlay = overlay;
    });
    const std::string hostKey = hub.hub->secureLAN().publicKey();
    const std::uint16_t port = hub.server->port();
    Device attacker(hostKey, port, "mover", "127.0.2.1");
    Device unrelated(hostKey, port, "unrelated", "127.0.0.100");
    if (!enterAll(hub, {&attacker, &unrelated})) return;

    Figures f;
    std::atomic<bool> done{false};
    std::atomic<int> moves{0};
    const Steady::time_point until = Steady::now() + bench::span(options.seconds);
    std::thread moving([&] {
        InkStroke stroke;
        stroke.id = "placed";
        stroke.tool = "text";
        stroke.color = "#ff3b30";
        stroke.fontSize = options.fontSize;
        stroke.points = {{0.1, 0.2, 1}};
        stroke.text = text;
        InkCommand place;
        place.kind = "textUpsert";
        place.stroke = stroke;
        attacker.timed(attacker.events({place}));
        for (int step = 0; Steady::now() < until; ++step) {
            InkCommand move;
            move.kind = "textPosition";
            move.strokeID = "placed";
            move.x = 0.1 + 0.01 * (step % 40);
            move.y = 0.2;
            if (attacker.timed(attacker.events({move}))) ++moves;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::thread polling([&] {
        poll(unrelated, until, f);
        done = true;
    });
    run(hub, f, [&] { return done.load(); });
    moving.join();
    polling.join();

    // The first frame lays the text out and makes pictures of its glyphs;
    // every later one only moves it.
    const std::vector<double>& drawn = overlay->frameSeconds;
    const double first = drawn.empty() ? 0 : drawn.front();
    const bench::Spread frames =
        bench::spread(drawn.empty() ? drawn : std::vector<double>(drawn.begin() + 1, drawn.end()));
    std::printf("  the text was %s; %d moves answered\n", hub.hub->model().strokes().empty() ? "refused" : "placed",
                moves.load());
    printWaits("unrelated device", f);
    std::printf(
        "  frames that changed, in processor time: the first %.1f ms, then %zu: p50 %.1f ms, p99 %.1f ms, worst %.1f "
        "ms; longest "
        "turn of the main loop %.3f s; hub resident at most %.0f MB\n",
        first * 1000, frames.count, frames.p50 * 1000, frames.p99 * 1000, frames.max * 1000, f.longestTurn,
        f.peakResident / 1024.0);
}

// A hub whose library keeps its pictures in a folder of its own, decoded on
// the program's own image queues; the folder goes with it.
struct PictureHub {
    explicit PictureHub(const std::string& prefix)
        : folder(fs::temp_directory_path() / (prefix + std::to_string(::getpid()))),
          hub({}, [this](HubServices& services) {
              services.openLibrary = [folder = folder, codec = codec] {
                  return std::make_shared<FolderImageLibrary>(folder, codec);
              };
              services.desktop.imageCodec = codec;
              services.desktop.imageQueue = presenterQueue;
              services.desktop.deviceImageQueue = deviceQueue;
          }) {}
    ~PictureHub() {
        deviceQueue.reset();
        presenterQueue.reset();
        fs::remove_all(folder);
    }
    // Runs the hub until the work queued for devices so far has run: the
    // queue is idle once a marker put behind it has run.
    void drain(Figures& figures) {
        std::atomic<bool> drained{false};
        deviceQueue->async([&] { drained = true; });
        run(hub, figures, [&] { return drained.load(); });
    }

    const fs::path folder;
    const std::shared_ptr<LinuxImageCodec> codec = std::make_shared<LinuxImageCodec>();
    std::shared_ptr<ThreadSerialQueue> presenterQueue = std::make_shared<ThreadSerialQueue>("Vellora.images");
    std::shared_ptr<ThreadSerialQueue> deviceQueue = std::make_shared<ThreadSerialQueue>("Vellora.images.devices");
    bench::LiveHub hub;
};

void picturesScenario(const Options& options) {
    const Bytes hostile = options.png ? test::blankPng(10000, 10000) : test::progressiveJpegOfScans(10000, 10000, 100);
    std::printf(
        "pictures: 64 imports in 60 s of %s (%zu bytes), a 64 x 64 import every 3 s from another device, "
        "while an unrelated device polls (%.0f s of attack)\n",
        options.png ? "a blank 100-megapixel PNG" : "a 10000 x 10000 progressive JPEG of 100 scans", hostile.size(),
        options.seconds);
    PictureHub pictures("freeze-bench-");
    bench::LiveHub& hub = pictures.hub;

    const std::string hostKey = hub.hub->secureLAN().publicKey();
    const std::uint16_t port = hub.server->port();
    Device attacker(hostKey, port, "sender", "127.0.2.1");
    Device importer(hostKey, port, "importer", "127.0.0.101");
    Device unrelated(hostKey, port, "unrelated", "127.0.0.100");
    if (!enterAll(hub, {&attacker, &importer, &unrelated})) return;

    InkCommand big;
    big.kind = "importImage";
    big.name = "Hostile";
    big.imageData = base64::encode(hostile);
    InkCommand small;
    small.kind = "importImage";
    small.name = "Small";
    RgbaImage tiny(64, 64);
    for (std::size_t i = 0; i < tiny.pixels.size(); ++i) tiny.pixels[i] = static_cast<std::uint8_t>(i * 7);
    small.imageData = base64::encode(std::get<Bytes>(pictures.codec->encodePng(tiny)));

    Figures f;
    Figures imports;
    std::mutex answersMutex;
    std::map<std::string, int> answers;
    std::atomic<bool> done{false};
    const long residentBefore = residentKilobytes();
    const Steady::time_point until = Steady::now() + bench::span(options.seconds);
    std::vector<std::thread> sends;
    std::thread sending([&] {
        bench::Pacer pacer(64.0 / 60.0, Steady::now());
        while (Steady::now() < until) {
            pacer.wait();
            const Json inner = attacker.events({big});
            sends.emplace_back([&, inner] {
                const std::string answer = attacker.sendAndForget(inner);
                std::lock_guard<std::mutex> lock(answersMutex);
                ++answers[answer.substr(0, 100)];
            });
            pacer.step();
        }
    });
    std::thread importing([&] {
        while (Steady::now() < until) {
            timeOne(importer, importer.events({small}), imports);
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
    });
    std::thread polling([&] {
        poll(unrelated, until, f);
        done = true;
    });
    run(hub, f, [&] { return done.load(); });
    sending.join();
    importing.join();
    polling.join();
    // The attacker's requests still open are answered or cut off within the
    // server's lifetime of a connection; the hub's work goes on meanwhile.
    const double cpuAtStop = cpuSeconds();
    const Steady::time_point stopped = Steady::now();
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        for (std::thread& t : sends) t.join();
        joined = true;
    });
    run(hub, f, [&] { return joined.load(); });
    joiner.join();
    // Work queued for devices that is still to run: the queue is idle once a
    // marker put behind it has run.
    pictures.drain(f);
    const double drainSeconds = secondsSince(stopped);
    const double cpuAfterStop = cpuSeconds() - cpuAtStop;

    printWaits("unrelated device", f);
    printWaits("other device's 64 x 64 imports", imports);
    std::printf("  attacker's imports:\n");
    for (const auto& [answer, count] : answers) std::printf("    x%d %s\n", count, answer.c_str());
    std::printf(
        "  after the attacker stopped: its last answers and the devices' queue done in %.1f s, "
        "%.1f s of processor time meanwhile\n",
        drainSeconds, cpuAfterStop);
    std::printf("  longest turn of the main loop %.3f s; hub resident %.0f MB before, at most %.0f MB\n", f.longestTurn,
                residentBefore / 1024.0, f.peakResident / 1024.0);
}

void crowdScenario(const Options& options) {
    const Bytes large = test::blankPng(9990, 9990);
    std::printf("crowd: five devices import a blank 9,990 x 9,990 PNG (%zu bytes) at once\n", large.size());
    PictureHub pictures("freeze-bench-crowd-");
    bench::LiveHub& hub = pictures.hub;
    const std::string hostKey = hub.hub->secureLAN().publicKey();
    const std::uint16_t port = hub.server->port();
    std::vector<std::unique_ptr<Device>> crowd;
    for (int i = 0; i < 5; ++i)
        crowd.push_back(
            std::make_unique<Device>(hostKey, port, "crowd-" + std::to_string(i), "127.0.3." + std::to_string(i + 1)));
    Device honest(hostKey, port, "honest", "127.0.0.101");
    std::vector<Device*> everyone{&honest};
    for (auto& device : crowd) everyone.push_back(device.get());
    if (!enterAll(hub, everyone)) return;
    auto imported = [&] { return hub.hub->libraryController().library()->images().size(); };

    InkCommand big;
    big.kind = "importImage";
    big.name = "Blank";
    big.imageData = base64::encode(large);
    Figures f;
    const long residentBefore = residentKilobytes();
    std::mutex mutex;
    std::vector<std::string> answers;
    std::vector<double> answeredAt;
    std::atomic<int> finished{0};
    const Steady::time_point start = Steady::now();
    std::vector<std::thread> sends;
    for (auto& device : crowd) {
        const Json inner = device->events({big});
        sends.emplace_back([&, inner, device = device.get()] {
            const std::optional<Json> answer = device->answer(inner);
            std::string said = "no reply";
            if (answer)
                said = answer->value("status", 0) == 200 ? "answered" : "refused " + answer->dump().substr(0, 80);
            std::lock_guard<std::mutex> lock(mutex);
            answers.push_back(said);
            answeredAt.push_back(secondsSince(start));
            ++finished;
        });
    }
    run(hub, f, [&] { return finished.load() == 5; });
    for (std::thread& t : sends) t.join();
    sends.clear();
    run(hub, f, [&] { return imported() >= 5 || secondsSince(start) > 120; });
    const double storedAt = secondsSince(start);
    const auto answered = std::count(answers.begin(), answers.end(), "answered");
    std::printf("  %td of 5 answered, at", answered);
    for (double at : answeredAt) std::printf(" %.2f", at);
    std::printf(" s; %zu of 5 pictures stored, the last at %.2f s\n", imported(), storedAt);
    std::printf("  longest turn of the main loop %.3f s; hub resident %.0f MB before, at most %.0f MB\n", f.longestTurn,
                residentBefore / 1024.0, f.peakResident / 1024.0);

    std::printf(
        "crowd: one device keeps three such imports in flight; another imports a 1,200 x 900 JPEG every 2 s "
        "(%.0f s)\n",
        options.seconds);
    Device& sender = *crowd.front();
    InkCommand photo;
    photo.kind = "importImage";
    photo.name = "Photo";
    {
        QImage picture(1200, 900, QImage::Format_RGB32);
        for (int y = 0; y < 900; ++y)
            for (int x = 0; x < 1200; ++x) picture.setPixel(x, y, qRgb(x % 256, y % 256, (x ^ y) % 256));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 90);
        photo.imageData = base64::encode(Bytes(jpeg.begin(), jpeg.end()));
    }
    Figures photos;
    std::map<std::string, int> senderAnswers;
    const Steady::time_point until = Steady::now() + bench::span(options.seconds);
    std::atomic<bool> done{false};
    std::mutex order;
    std::atomic<int> senderAnswered{0};
    std::atomic<int> senderCaughtUp{0};
    for (int lane = 0; lane < 3; ++lane) {
        sends.emplace_back([&] {
            while (Steady::now() < until) {
                const std::string answer = sender.sendInOrder({big}, order);
                if (answer.rfind("answered", 0) == 0) {
                    ++senderAnswered;
                    // "answered, ack A of I": A at or past I means the picture was taken.
                    const auto ackAt = answer.find("ack ");
                    const auto ofAt = answer.find(" of ");
                    if (ackAt != std::string::npos && ofAt != std::string::npos &&
                        std::stoll(answer.substr(ackAt + 4)) >= std::stoll(answer.substr(ofAt + 4)))
                        ++senderCaughtUp;
                    continue;
                }
                std::lock_guard<std::mutex> lock(mutex);
                ++senderAnswers[answer.substr(0, 100)];
            }
        });
    }
    std::thread importing([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        while (Steady::now() < until) {
            timeOne(honest, honest.events({photo}), photos);
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        done = true;
    });
    Figures g;
    run(hub, g, [&] { return done.load(); });
    importing.join();
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        for (std::thread& t : sends) t.join();
        joined = true;
    });
    run(hub, g, [&] { return joined.load(); });
    joiner.join();
    pictures.drain(g);
    printWaits("the 1,200 x 900 JPEG's imports", photos);
    for (const auto& [why, count] : photos.failures) std::printf("    x%d %s\n", count, why.c_str());
    std::printf("  the sender's imports: %d answered (%d with the picture taken), %zu stored in all\n",
                senderAnswered.load(), senderCaughtUp.load(), imported());
    for (const auto& [answer, count] : senderAnswers) std::printf("    x%d %s\n", count, answer.c_str());
    std::printf("  longest turn of the main loop %.3f s; hub resident at most %.0f MB\n", g.longestTurn,
                g.peakResident / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(options, argc, argv)) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (options.scenario == "all" || options.scenario == "text") textScenario(options);
    if (options.scenario == "all" || options.scenario == "pictures") picturesScenario(options);
    if (options.scenario == "all" || options.scenario == "crowd") crowdScenario(options);
    return 0;
}
