// The bridge's pieces that need no client: looking for a bus and giving up
// silently when there is none, the listeners' event matching, and the text
// a client is given.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/display/headless/headless_screen.h"
#include "platform/user/accessibility.h"
#include "platform/user/accessibility/bridge.h"
#include "platform/user/accessibility/event_listeners.h"
#include "platform/user/accessibility/objects.h"
#include "platform/user/window.h"

namespace a11y_test {
namespace {

using user::accessibility::Bridge;

// Sets an environment variable for the scope (unset when null).
class ScopedVariable {
  public:
    // Keeps the name as a bare pointer, so it must outlive the object; the callers here pass
    // literals.
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        // The old value is copied because a later setenv may invalidate the pointer getenv
        // returned. An empty m_old means the variable was not set, which differs from being set to
        // an empty string.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Each case starts a fresh window system, checks that the bridge is still watching before messages
// are fetched, then runs the queue dry and expects it to have stopped with no server.
TEST(BusSearch, WithoutAnyBusTheBridgeGivesUpAtTheFirstWaitAndStaysSilent) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("a11y-no-bus-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    const ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // Unsetting the session address is not enough, since a bus socket in the runtime directory is
    // the customary fallback. Pointing the variable at an empty directory rules that out as well.
    const ScopedVariable runtime("XDG_RUNTIME_DIR", empty.c_str());
    struct Case {
        const char* name;
        // nullopt stands for a display that offers no address, as opposed to one that offers a
        // useless address.
        std::optional<std::string> displayAddress;
    };
    const Case cases[] = {
        {"no session bus, nothing on the display", std::nullopt},
        {"a display address that leads nowhere", "unix:path=" + (empty / "none").string()},
        {"a display address that is no address", "no such transport"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_unique<display::HeadlessScreen>();
        screen->setAccessibilityBusAddress(c.displayAddress);
        user::WindowSystem system(std::move(screen));
        user::startAccessibility(system);
        auto* bridge = dynamic_cast<Bridge*>(system.observer());
        // The cast gives null if the observer is some other type, so the test has to stop here
        // before using the pointer.
        ASSERT_NE(bridge, nullptr);
        EXPECT_TRUE(bridge->watching()) << "nothing looked for before the loop waits";
        HWND window = CreateWindowEx(0, "Static", "x", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                     nullptr, nullptr, nullptr);
        MSG msg;
        // PeekMessage returns false on an empty queue instead of blocking, so the loop ends by
        // itself. The bridge's search has to be over by then.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        EXPECT_FALSE(bridge->watching());
        EXPECT_EQ(bridge->server(), nullptr);
        // Window changes must still work after the bridge has given up and has no server to send
        // through.
        SetWindowText(window, "y");
        EXPECT_TRUE(DestroyWindow(window));
    }
    std::filesystem::remove_all(empty);
}

// The table fixes the matching rule: a listener covers an event when its parts equal the event's
// leading parts. Case, hyphens and underscores do not count, so "Object:StateChanged:Focused"
// matches "object:state-changed:focused". An empty listener or an empty first part matches
// nothing.
TEST(EventListeners, ACoveringListenerIsNeededForEachEvent) {
    struct Case {
        const char* listener;
        const char* event;
        bool wanted;
    };
    const Case cases[] = {
        {"object:", "object:state-changed:focused", true},
        {"object:state-changed", "object:state-changed:focused", true},
        {"object:state-changed:focused", "object:state-changed:focused", true},
        {"Object:StateChanged:Focused", "object:state-changed:focused", true},
        {"object:state_changed:focused", "object:state-changed:focused", true},
        {"object:state-changed:showing", "object:state-changed:focused", false},
        {"object:children-changed", "object:state-changed:focused", false},
        {"window:", "object:state-changed:focused", false},
        {"window:activate", "window:activate", true},
        {"window:activate", "window:deactivate", false},
        {"focus:", "focus:", true},
        {"", "focus:", false},
        {":activate", "window:activate", false},
    };
    for (const Case& c : cases) {
        // A new set for each case keeps a broad listener such as "object:" from answering for the
        // cases after it.
        user::accessibility::EventListeners listeners;
        listeners.add(":1.5", c.listener);
        EXPECT_EQ(listeners.wants(c.event), c.wanted) << c.listener << " / " << c.event;
    }
    user::accessibility::EventListeners listeners;
    listeners.add(":1.5", "window:");
    listeners.add(":1.6", "window:");
    // Registrations are kept per client: removing the one of ":1.5" must leave the equal one of
    // ":1.6" in force.
    listeners.remove(":1.5", "window:");
    EXPECT_TRUE(listeners.wants("window:create")) << "the other tool still listens";
    // Removal ignores case just as matching does, so "Window:" takes away what was added as
    // "window:".
    listeners.remove(":1.6", "Window:");
    EXPECT_FALSE(listeners.wants("window:create"));
    EXPECT_TRUE(listeners.empty());
}

TEST(ClientText, IsValidUtf8AndReadsLabelsWithoutTheirMnemonics) {
    using user::accessibility::validUtf8;
    using user::accessibility::withoutMnemonics;
    // The UTF-8 bytes of U+FFFD, the replacement character.
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    // Each byte that cannot be part of a valid sequence is replaced by itself, not the sequence as
    // a whole: the overlong C0 80 gives two replacements, the surrogate ED A0 80 three. Valid text
    // of two, three and four bytes passes unchanged.
    const Case utf8[] = {
        {"Tamsery", "Tamsery"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF", replacement},
        {"a\xC0\x80z", "a" + replacement + replacement + "z"},      // overlong
        {"\xED\xA0\x80", replacement + replacement + replacement},  // a surrogate
        {"\xF4\x90\x80\x80",
         replacement + replacement + replacement + replacement},  // past U+10FFFF
        {"\xE2\x82", replacement + replacement},                  // cut short
    };
    for (const Case& c : utf8)
        EXPECT_EQ(validUtf8(c.in), c.out) << c.in;
    // A single ampersand is dropped, a double one becomes one, and one at the end vanishes. In
    // "&&&x" the first two give "&" and the third merely marks the x, leaving "&x".
    const Case labels[] = {
        {"&OK", "OK"},  {"Fish && Chips", "Fish & Chips"}, {"End&", "End"},
        {"&&&x", "&x"}, {"Modal dialog", "Modal dialog"},  {"", ""},
    };
    for (const Case& c : labels)
        EXPECT_EQ(withoutMnemonics(c.in), c.out) << c.in;
}

TEST(ObjectPaths, NameLiveWindowsOnlyAndNothingElse) {
    user::WindowSystem system(std::make_unique<display::HeadlessScreen>());
    HWND window = CreateWindowEx(0, "Static", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    using user::accessibility::objectOfPath;
    using user::accessibility::pathOf;
    EXPECT_EQ(objectOfPath(pathOf(window)), std::optional<HWND>(window));
    // A null handle inside the optional means the application itself, while nullopt means that the
    // path names nothing. Callers have to keep the two apart.
    EXPECT_EQ(objectOfPath(pathOf(nullptr)), std::optional<HWND>(nullptr)) << "the application";
    const std::string path = pathOf(window);
    // Near misses of a good path: a digit too many, a further component, a letter for the last
    // digit, a leading zero, no number, a negative one. 4294967296 is 2^32, which would wrap to 0
    // if cut to 32 bits, and 1 is a well-formed number that no window has.
    for (const std::string& bad :
         {path + "0", path + "/x", path.substr(0, path.size() - 1) + "x",
          std::string("/org/a11y/atspi/accessible/0") + path.substr(path.rfind('/') + 1),
          std::string("/org/a11y/atspi/accessible/"), std::string("/org/a11y/atspi/accessible"),
          std::string("/org/a11y/atspi/accessible/-1"),
          std::string("/org/a11y/atspi/accessible/4294967296"),
          std::string("/org/a11y/atspi/accessible/1")})
        EXPECT_EQ(objectOfPath(bad), std::nullopt) << bad;
    DestroyWindow(window);
    EXPECT_EQ(objectOfPath(path), std::nullopt) << "a destroyed window's path names nothing";
    // Created straight after the destruction, this window may take the freed slot, yet a client
    // still holding the old path must not reach it.
    HWND next = CreateWindowEx(0, "Static", "y", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
    EXPECT_NE(pathOf(next), path) << "nor does it come back with its slot";
}

}  // namespace
}  // namespace a11y_test
