// The slides remote's two costs that a presenter can feel: one look at a
// large browser (30 windows, 4,000 accessible elements, the slideshow in the
// last window, found by the deep search), against the once-a-second poll it
// runs in; and a device's "slideNext" from the hub's command handler to the
// arrow key handed to the desktop, through the real slides queue thread.
// The browser is a stand-in tree in memory, so the figures are the driver's
// own work; each AT-SPI read on a real desktop adds one D-Bus round trip,
// counted here as "reads".

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchHub.h"
#include "app/CommandRouter.h"
#include "base/SerialQueue.h"
#include "drawing/DrawingRecords.h"
#include "slides/ChromeSlidesDriver.h"
#include "slides/PresentationControl.h"

namespace vel::bench {
namespace {

class TreeDesktop final : public BrowserAccessibility {
public:
    struct Element {
        AxRole role = AxRole::other;
        std::optional<std::string> parent;
        std::vector<std::string> children;
        std::optional<std::string> url;
        std::optional<std::string> document;
    };

    // `windows` windows sharing `elements` elements; the last one holds the
    // presenting slideshow at the bottom of its tree.
    TreeDesktop(int windows, int elements) {
        const std::string document = "https://docs.google.com/presentation/d/ABC/edit";
        const int perWindow = elements / windows;
        for (int w = 0; w < windows; ++w) {
            const std::string window = "/w" + std::to_string(w);
            add(window, AxRole::other, "/root");
            tree[window].document = w + 1 == windows ? document : "https://example.org/" + std::to_string(w);
            windowList.push_back(node(window));
            std::string parent = window;
            for (int e = 0; e < perWindow; ++e) {
                const std::string name = window + "/e" + std::to_string(e);
                add(name, e + 1 == perWindow && w + 1 == windows ? AxRole::webArea : AxRole::other,
                    e % 8 == 0 ? parent : window + "/e" + std::to_string(e - e % 8));
                if (e % 8 == 0) parent = name;
            }
            if (w + 1 == windows)
                tree[window + "/e" + std::to_string(perWindow - 1)].url =
                    "https://docs.google.com/presentation/d/ABC/present";
        }
        focusedWindowName = "/w0";
    }

    static AxNode node(const std::string& path) { return AxNode{":1.9", path, {}}; }
    void add(const std::string& name, AxRole role, const std::string& parent) {
        tree[name] = Element{role, parent, {}, std::nullopt, std::nullopt};
        tree[parent].children.push_back(name);
    }
    const Element* find(const AxNode& n) {
        ++reads;
        const auto it = tree.find(n.path);
        return it == tree.end() ? nullptr : &it->second;
    }

    bool trusted() override { return true; }
    std::optional<std::int32_t> frontmostPid() override { return front; }
    std::optional<BrowserApp> browser(std::optional<std::int32_t>) override { return BrowserApp{4242, node("/root")}; }
    std::optional<AxNode> focusedWindow(const BrowserApp&) override { return node(focusedWindowName); }
    std::optional<AxNode> focusedElement(const BrowserApp&) override { return focused; }
    std::optional<AxNode> parent(const AxNode& n) override {
        const Element* e = find(n);
        return e && e->parent ? std::optional<AxNode>(node(*e->parent)) : std::nullopt;
    }
    std::optional<AxRole> role(const AxNode& n) override {
        const Element* e = find(n);
        return e ? std::optional<AxRole>(e->role) : std::nullopt;
    }
    bool editable(const AxNode&) override { return false; }
    std::optional<std::string> url(const AxNode& n) override {
        const Element* e = find(n);
        return e ? e->url : std::nullopt;
    }
    std::optional<std::string> document(const AxNode& n) override {
        const Element* e = find(n);
        return e ? e->document : std::nullopt;
    }
    std::vector<AxNode> windows(const BrowserApp&) override { return windowList; }
    std::vector<AxNode> children(const AxNode& n) override {
        std::vector<AxNode> out;
        if (const Element* e = find(n))
            for (const std::string& c : e->children) out.push_back(node(c));
        return out;
    }
    void raise(const BrowserApp&, const AxNode&) override {}
    void focus(const AxNode&) override {}
    bool pressArrow(std::int32_t, bool) override {
        pressedAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
        return true;
    }
    void activate(std::int32_t) override {}
    void wait(double) override {}

    std::map<std::string, Element> tree;
    std::vector<AxNode> windowList;
    std::string focusedWindowName;
    std::optional<AxNode> focused;
    std::optional<std::int32_t> front = 7;
    long reads = 0;
    std::atomic<std::int64_t> pressedAt{0};
};

// One look with bring-forward on while the presenter works elsewhere: the
// deep search walks the windows until the slideshow's web area. A fresh
// driver each time, so no remembered slideshow shortens the look.
void BM_ObserveDeepSearch(benchmark::State& state) {
    auto desktop = std::make_shared<TreeDesktop>(30, 4000);
    ManualClock clock;
    long reads = 0;
    long looks = 0;
    for (auto _ : state) {
        ChromeSlidesDriver driver(desktop, clock);
        driver.setBringForward(true);
        desktop->reads = 0;
        const SlidesObservation seen = driver.observe();
        benchmark::DoNotOptimize(seen);
        if (!seen.switchable) state.SkipWithError("the slideshow was not found");
        reads += desktop->reads;
        ++looks;
    }
    state.counters["reads"] = static_cast<double>(reads) / static_cast<double>(std::max(1L, looks));
}
BENCHMARK(BM_ObserveDeepSearch)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// A device's tap through the hub's command handler to the arrow key.
void BM_SlideNextToKey(benchmark::State& state) {
    SystemClock clock;
    PollLoop loop(clock);
    MemorySettings settings;
    auto desktop = std::make_shared<TreeDesktop>(1, 8);
    desktop->front = 4242;
    desktop->focused = TreeDesktop::node("/w0/e7");
    // Found by its focus: the slideshow in the frontmost browser.
    desktop->tree["/w0/e7"].role = AxRole::webArea;
    desktop->tree["/w0/e7"].url = "https://docs.google.com/presentation/d/ABC/present";
    desktop->tree["/w0"].document = "https://docs.google.com/presentation/d/ABC/edit";
    PresentationControl::Services slides{loop, clock};
    slides.driver = std::make_shared<ChromeSlidesDriver>(desktop, clock);
    slides.queue = std::make_shared<ThreadSerialQueue>("Vellora.slides");
    slides.appsQueue = std::make_shared<ThreadSerialQueue>("Vellora.slides.apps");
    auto control = PresentationControl::create(std::move(slides));
    HubServices services = roomServices(loop, clock, settings);
    services.slides = control;
    std::shared_ptr<Hub> hub = Hub::create(std::move(services));
    control->setEnabled(true);
    loop.runUntil([&] { return control->ready(); }, 10);
    if (!control->ready()) {
        state.SkipWithError("the remote never became ready");
        return;
    }
    for (auto _ : state) {
        // Spaced as a presenter's taps are, outside the measured time.
        std::this_thread::sleep_for(std::chrono::milliseconds(260));
        desktop->pressedAt.store(0);
        InkCommand tap;
        tap.kind = "slideNext";
        tap.name = control->session();
        tap.value = clock.now();
        const auto start = std::chrono::steady_clock::now().time_since_epoch().count();
        hub->commandRouter().handleCommand(tap, "phone");
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (desktop->pressedAt.load() == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
        if (desktop->pressedAt.load() == 0) {
            state.SkipWithError("the tap never reached the key");
            break;
        }
        state.SetIterationTime(static_cast<double>(desktop->pressedAt.load() - start) * 1e-9);
        // The step's result comes back through the main loop before the next.
        loop.runUntil([&] { return !control->stepping() && control->ready(); }, 5);
    }
}
BENCHMARK(BM_SlideNextToKey)->UseManualTime()->Iterations(40)->Repetitions(5)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vel::bench
