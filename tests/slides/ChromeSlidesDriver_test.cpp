#include "slides/ChromeSlidesDriver.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vel {
namespace {

// A browser's tree as a table of elements, with a desktop around it that
// raises, focuses and takes keys the way a window manager and the browser
// would: raising a window gives the browser the keyboard and that window,
// focusing an element moves the browser's focus there.
class ScriptedDesktop final : public BrowserAccessibility {
public:
    struct Element {
        AxRole role = AxRole::other;
        std::optional<AxNode> parent;
        std::vector<AxNode> children;
        std::optional<std::string> url;
        std::optional<std::string> document;
        bool editable = false;
    };

    static AxNode node(const std::string& name) { return AxNode{":1.5", "/" + name, {}}; }

    AxNode add(const std::string& name, AxRole role, std::optional<AxNode> parent,
               std::optional<std::string> url = std::nullopt) {
        const AxNode n = node(name);
        elements[n.path] = Element{role, parent, {}, std::move(url), std::nullopt, false};
        if (parent) elements[parent->path].children.push_back(n);
        return n;
    }
    AxNode addWindow(const std::string& name, std::optional<std::string> document) {
        const AxNode w = add(name, AxRole::other, app.root);
        elements[w.path].document = std::move(document);
        windowList.push_back(w);
        return w;
    }
    // A chain of `depth` plain elements below `top`; returns the deepest.
    AxNode chain(const std::string& prefix, AxNode top, int depth) {
        for (int i = 0; i < depth; ++i) top = add(prefix + std::to_string(i), AxRole::other, top);
        return top;
    }

    bool trusted() override { return trust; }
    std::optional<std::int32_t> frontmostPid() override { return front; }
    std::optional<BrowserApp> browser(std::optional<std::int32_t>) override {
        if (!running) return std::nullopt;
        return app;
    }
    std::optional<AxNode> focusedWindow(const BrowserApp&) override { return activeWindow; }
    std::optional<AxNode> focusedElement(const BrowserApp&) override { return focusedNode; }
    std::optional<AxNode> parent(const AxNode& n) override {
        const Element* e = find(n);
        return e ? e->parent : std::nullopt;
    }
    std::optional<AxRole> role(const AxNode& n) override {
        const Element* e = find(n);
        if (!e) return std::nullopt;
        return e->role;
    }
    bool editable(const AxNode& n) override {
        const Element* e = find(n);
        return e && e->editable;
    }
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
        ++childReads;
        const Element* e = find(n);
        return e ? e->children : std::vector<AxNode>{};
    }
    void raise(const BrowserApp& a, const AxNode& window) override {
        ++raises;
        if (!raisable) return;
        front = a.pid;
        activeWindow = window;
    }
    void focus(const AxNode& n) override {
        if (focusable) focusedNode = n;
    }
    bool pressArrow(std::int32_t pid, bool next) override {
        if (front != pid) return false;
        keys.emplace_back(pid, next);
        return true;
    }
    void activate(std::int32_t pid) override { front = pid; }
    void wait(double seconds) override { waited += seconds; }

    const Element* find(const AxNode& n) const {
        if (n.bus != app.root.bus) return nullptr;
        const auto found = elements.find(n.path);
        return found == elements.end() ? nullptr : &found->second;
    }

    BrowserApp app{4242, AxNode{":1.5", "/root", {}}};
    bool trust = true;
    bool running = true;
    bool raisable = true;
    bool focusable = true;
    std::optional<std::int32_t> front = 4242;
    std::optional<AxNode> activeWindow;
    std::optional<AxNode> focusedNode;
    std::vector<AxNode> windowList;
    std::map<std::string, Element> elements;
    int childReads = 0;
    int raises = 0;
    double waited = 0;
    std::vector<std::pair<std::int32_t, bool>> keys;
};

const std::string editA = "https://docs.google.com/presentation/d/A/edit";
const std::string presentA = "https://docs.google.com/presentation/d/A/present";
const std::string presentB = "https://docs.google.com/presentation/d/B/present";

class BrowserSlides : public ::testing::Test {
protected:
    // One window showing document A, its web area presenting A, and the
    // slideshow's controls below the area.
    void SetUp() override {
        window = desktop->addWindow("window", editA);
        area = desktop->add("area", AxRole::webArea, desktop->chain("frame", window, 3), presentA);
        slide = desktop->add("slide", AxRole::other, area);
        desktop->activeWindow = window;
        desktop->focusedNode = slide;
    }

    ManualClock clock;
    std::shared_ptr<ScriptedDesktop> desktop = std::make_shared<ScriptedDesktop>();
    ChromeSlidesDriver driver{desktop, clock};
    AxNode window;
    AxNode area;
    AxNode slide;
};

TEST_F(BrowserSlides, TheFocusDecidesWhetherAKeyWouldReachTheSlideshow) {
    struct Case {
        const char* what;
        std::function<void(ScriptedDesktop&, const AxNode& area)> arrange;
        bool page;
        bool safe;
        bool frontmost;
    };
    const Case cases[] = {
        {"focus inside the slideshow, browser in front", [](ScriptedDesktop&, const AxNode&) {}, true, true, true},
        {"another program in front", [](ScriptedDesktop& d, const AxNode&) { d.front = 7; }, true, true, false},
        {"a text area below the web area",
         [](ScriptedDesktop& d, const AxNode& a) { d.focusedNode = d.add("notes", AxRole::textArea, a); }, false, false,
         true},
        {"a search field below the web area",
         [](ScriptedDesktop& d, const AxNode& a) { d.focusedNode = d.add("find", AxRole::searchField, a); }, false,
         false, true},
        {"an editable element",
         [](ScriptedDesktop& d, const AxNode& a) {
             d.focusedNode = d.add("box", AxRole::other, a);
             d.elements["/box"].editable = true;
         },
         false, false, true},
        {"a menu of the browser",
         [](ScriptedDesktop& d, const AxNode&) { d.focusedNode = d.add("menu", AxRole::menu, d.app.root); }, false,
         false, true},
        {"24 levels below the web area",
         [](ScriptedDesktop& d, const AxNode& a) { d.focusedNode = d.chain("deep", a, 24); }, false, false, true},
        {"23 levels below the web area",
         [](ScriptedDesktop& d, const AxNode& a) { d.focusedNode = d.chain("deep", a, 23); }, true, true, true},
        {"the focused web area shows another document",
         [](ScriptedDesktop& d, const AxNode& a) { d.elements[a.path].url = presentB; }, false, true, true},
        {"the focused element is gone", [](ScriptedDesktop& d, const AxNode&) { d.focusedNode = d.node("gone"); },
         false, false, true},
    };
    for (const Case& c : cases) {
        desktop = std::make_shared<ScriptedDesktop>();
        SetUp();
        ChromeSlidesDriver fresh(desktop, clock);
        c.arrange(*desktop, area);
        const SlidesObservation seen = fresh.observe();
        EXPECT_EQ(seen.page.has_value(), c.page) << c.what;
        if (seen.page) {
            EXPECT_EQ(*seen.page, (SlidesPage{"presentation/d/A", true})) << c.what;
        }
        EXPECT_EQ(seen.safeFocus, c.safe) << c.what;
        EXPECT_EQ(seen.frontmost, c.frontmost) << c.what;
        EXPECT_EQ(seen.pid, 4242) << c.what;
        EXPECT_EQ(seen.window, window.identity()) << c.what;
        EXPECT_FALSE(seen.switchable) << c.what;
    }
}

TEST_F(BrowserSlides, WithoutTrustOrABrowserThereIsNothingToSee) {
    desktop->trust = false;
    EXPECT_EQ(driver.observe(), SlidesObservation{});
    desktop->trust = true;
    desktop->running = false;
    EXPECT_EQ(driver.observe(), SlidesObservation{});
}

TEST_F(BrowserSlides, AStepPressesTheArrowOnlyForTheSlideshowItWasAcceptedOn) {
    const SlidesObservation accepted = driver.observe();
    ASSERT_TRUE(accepted.ready());
    EXPECT_TRUE(driver.send(true, accepted));
    EXPECT_TRUE(driver.send(false, accepted));
    EXPECT_EQ(desktop->keys, (std::vector<std::pair<std::int32_t, bool>>{{4242, true}, {4242, false}}));

    struct Case {
        const char* what;
        std::function<void(ScriptedDesktop&)> change;
    };
    const Case cases[] = {
        {"another program came in front", [](ScriptedDesktop& d) { d.front = 7; }},
        {"the focus moved into a text field",
         [](ScriptedDesktop& d) { d.focusedNode = d.add("field", AxRole::textField, d.node("area")); }},
        {"another window has the slideshow now",
         [](ScriptedDesktop& d) { d.activeWindow = d.addWindow("other", editA); }},
        {"the browser lost trust", [](ScriptedDesktop& d) { d.trust = false; }},
    };
    for (const Case& c : cases) {
        desktop->keys.clear();
        const std::optional<std::int32_t> front = desktop->front;
        const std::optional<AxNode> focused = desktop->focusedNode;
        const std::optional<AxNode> active = desktop->activeWindow;
        c.change(*desktop);
        EXPECT_FALSE(driver.send(true, accepted)) << c.what;
        EXPECT_TRUE(desktop->keys.empty()) << c.what;
        desktop->front = front;
        desktop->focusedNode = focused;
        desktop->activeWindow = active;
        desktop->trust = true;
    }
    EXPECT_FALSE(driver.send(true, SlidesObservation{})) << "a step accepted on nothing";
}

TEST_F(BrowserSlides, BroughtForwardTheSlideshowTakesTheKeyAndGivesTheFrontBack) {
    driver.setBringForward(true);
    desktop->front = 7;  // the presenter works in another program
    desktop->activeWindow = desktop->addWindow("mail", std::nullopt);
    desktop->focusedNode.reset();

    const SlidesObservation seen = driver.observe();
    EXPECT_TRUE(seen.switchable);
    EXPECT_FALSE(seen.safeFocus);
    EXPECT_FALSE(seen.frontmost);
    EXPECT_TRUE(seen.ready());
    ASSERT_TRUE(driver.slideshow());
    EXPECT_EQ(driver.slideshow()->area, area);

    EXPECT_TRUE(driver.send(true, seen));
    EXPECT_EQ(desktop->keys, (std::vector<std::pair<std::int32_t, bool>>{{4242, true}}));
    EXPECT_EQ(desktop->front, 7);
    EXPECT_EQ(desktop->focusedNode, area);
}

TEST_F(BrowserSlides, ASlideshowThatWillNotComeForwardGetsNoKey) {
    driver.setBringForward(true);
    desktop->front = 7;
    desktop->focusedNode.reset();
    const SlidesObservation seen = driver.observe();
    ASSERT_TRUE(seen.switchable);

    desktop->raisable = false;
    EXPECT_FALSE(driver.send(true, seen));
    EXPECT_EQ(desktop->raises, ChromeSlidesDriver::raiseAttempts);
    EXPECT_TRUE(desktop->keys.empty());
    EXPECT_EQ(desktop->front, 7);

    desktop->raisable = true;
    desktop->focusable = false;
    EXPECT_FALSE(driver.send(true, seen));
    EXPECT_TRUE(desktop->keys.empty());
    EXPECT_EQ(desktop->front, 7);
}

TEST_F(BrowserSlides, TheDeepSearchRunsEveryFewSecondsWithinItsBudget) {
    driver.setBringForward(true);
    desktop->focusedNode.reset();
    // A second window before the slideshow's holds a large tree.
    ScriptedDesktop& d = *desktop;
    d.windowList.clear();
    const AxNode big = d.addWindow("big", editA);
    for (int i = 0; i < 4000; ++i) d.add("leaf" + std::to_string(i), AxRole::other, big);
    const AxNode late = d.add("late", AxRole::webArea, big, presentA);
    d.windowList.push_back(window);

    // The big window's own slideshow lies beyond the budget; the second
    // window's is found.
    const SlidesObservation first = driver.observe();
    ASSERT_TRUE(first.switchable);
    EXPECT_EQ(first.window, window.identity());
    EXPECT_EQ(driver.slideshow()->area, area);
    (void)late;

    // Within three seconds the remembered slideshow is checked, not searched.
    const int reads = d.childReads;
    clock.advance(1);
    EXPECT_TRUE(driver.observe().switchable);
    EXPECT_EQ(d.childReads, reads);

    // Its tab closed: gone at the next look, before any new search.
    d.elements.erase(area.path);
    clock.advance(1);
    EXPECT_FALSE(driver.observe().switchable);
    EXPECT_FALSE(driver.slideshow());
    EXPECT_EQ(d.childReads, reads);
}

TEST_F(BrowserSlides, TheFirstMatchingWindowWins) {
    driver.setBringForward(true);
    desktop->focusedNode.reset();
    const AxNode second = desktop->addWindow("second", "https://docs.google.com/presentation/d/B/edit");
    desktop->add("areaB", AxRole::webArea, second, presentB);
    const SlidesObservation seen = driver.observe();
    EXPECT_EQ(seen.window, window.identity());
    EXPECT_EQ(seen.page, (SlidesPage{"presentation/d/A", true}));
}

}  // namespace
}  // namespace vel
