// The adapter against an accessibility bus on which the program it reads
// never answers: every read gives up on its own and counts as missing, so a
// browser that hangs cannot hold the slides queue.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/slides/AtSpiBrowserDesktop.h"
#include "support/PrivateBus.h"

namespace vel {
namespace {

// A connection on the bus that takes every call addressed to it and never
// replies, as a browser stuck in a long task does.
class SilentPeer {
public:
    explicit SilentPeer(const std::string& address) {
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection_) {
            g_clear_error(&error);
            return;
        }
        filter_ = g_dbus_connection_add_filter(connection_, &SilentPeer::swallow, nullptr, nullptr);
        name = g_dbus_connection_get_unique_name(connection_);
    }
    ~SilentPeer() {
        if (!connection_) return;
        g_dbus_connection_remove_filter(connection_, filter_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    std::string name;

private:
    static GDBusMessage* swallow(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    GDBusConnection* connection_ = nullptr;
    guint filter_ = 0;
};

TEST(AtSpiBrowserDesktop, EveryReadOfAProgramThatNeverAnswersGivesUpAndCountsAsMissing) {
    if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    test::PrivateBus bus;
    const std::string address = bus.start();
    ASSERT_FALSE(address.empty());
    SilentPeer peer(address);
    ASSERT_FALSE(peer.name.empty());
    test::ScopedEnvironment environment;
    environment.set("AT_SPI_BUS_ADDRESS", address);

    AxNode element;
    element.bus = peer.name;
    element.path = "/org/a11y/atspi/accessible/1";
    const BrowserApp app{static_cast<std::int32_t>(::getpid()), element};

    struct Read {
        const char* what;
        std::function<bool(AtSpiBrowserDesktop&)> missing;
    };
    const std::vector<Read> reads{
        {"parent", [&](AtSpiBrowserDesktop& d) { return !d.parent(element); }},
        {"role", [&](AtSpiBrowserDesktop& d) { return !d.role(element); }},
        {"editable", [&](AtSpiBrowserDesktop& d) { return !d.editable(element); }},
        {"url", [&](AtSpiBrowserDesktop& d) { return !d.url(element); }},
        {"document", [&](AtSpiBrowserDesktop& d) { return !d.document(element); }},
        {"children", [&](AtSpiBrowserDesktop& d) { return d.children(element).empty(); }},
        {"windows", [&](AtSpiBrowserDesktop& d) { return d.windows(app).empty(); }},
        {"focusedWindow", [&](AtSpiBrowserDesktop& d) { return !d.focusedWindow(app); }},
        {"focusedElement", [&](AtSpiBrowserDesktop& d) { return !d.focusedElement(app); }},
        {"focus",
         [&](AtSpiBrowserDesktop& d) {
             d.focus(element);
             return true;
         }},
    };

    // All on one thread of their own, as on the slides queue. The test waits
    // far longer than all the reads' time-outs together; reads that waited
    // for answers (D-Bus's own default is 25 s each) would not be back by
    // then.
    AtSpiBrowserDesktop desktop;
    std::vector<std::string> found;
    std::packaged_task<void()> task([&] {
        for (const Read& read : reads)
            if (!read.missing(desktop)) found.emplace_back(read.what);
    });
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    const bool back = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    worker.join();
    ASSERT_TRUE(back) << "the reads waited for the program";
    EXPECT_TRUE(found.empty()) << "read something of a program that never answered: " << found.front();
}

}  // namespace
}  // namespace vel
