// The tree a client reads over D-Bus: the application, its visible
// top-level windows and their controls with roles, names, order, parents,
// relations, interfaces and states as the window system holds them, and
// extents in device pixels at each scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/user/window_tree.h"
#include "tests/a11y/peer_session.h"

namespace a11y_test {
namespace {

// Checks what an assistive client learns about windows by asking the bridge over the bus and
// comparing the answers with what the window calls set up. Each test builds its own PeerSession,
// creates frames, controls or dialogs in it, pumps, and then sends method calls through small
// helpers that wrap PeerSession::call. Replies are decoded by the shared readers, or step by step
// where the body is nested. Later window changes need no pump of their own before a query, because
// a call runs the message loop while it waits.
constexpr const char* accessible = "org.a11y.atspi.Accessible";
constexpr const char* component = "org.a11y.atspi.Component";
constexpr const char* action = "org.a11y.atspi.Action";

// AT-SPI role and state numbers.
enum : std::uint32_t {
    roleDialog = 16,
    roleFrame = 23,
    roleLabel = 29,
    rolePushButton = 43,
    roleApplication = 75,
};
// These are bit positions in the GetState words, in the form readStates returns them. isDefault,
// 39, lies in the second 32-bit word, so a reader of the first word alone would miss it.
enum : std::uint32_t {
    active = 1,
    enabled = 8,
    focusable = 11,
    focused = 12,
    iconified = 15,
    modal = 16,
    resizable = 21,
    sensitive = 24,
    showing = 25,
    visible = 30,
    isDefault = 39,
};

// Asks anew on every call; a vector kept from before a window change is out of date.
std::vector<std::uint32_t> statesOf(PeerSession& s, HWND window) {
    return readStates(s.call(pathOf(window), accessible, "GetState"));
}

bool has(const std::vector<std::uint32_t>& states, std::uint32_t state) {
    return std::find(states.begin(), states.end(), state) != states.end();
}

// Takes a path and not a window so that it also serves the application root, which has no HWND.
std::string nameOf(PeerSession& s, const std::string& path) {
    return readString(getProperty(s, path, accessible, "Name"));
}

// The lambda may capture by reference because call() runs it before returning. The reply comes
// back undecoded, so a test can read either extents or an error from it.
Reply callWithUnsigned(PeerSession& s, HWND window, const char* member, std::uint32_t value) {
    return s.call(pathOf(window), component, member,
                  [&](sd_bus_message* m) { return sd_bus_message_append(m, "u", value); });
}

// The argument order x, y, type matches the signature "iiu"; sd_bus_message_append trusts that
// string for the types of its variadic arguments.
Reply callWithPoint(PeerSession& s, HWND window, const char* member, int x, int y,
                    std::uint32_t type) {
    return s.call(pathOf(window), component, member,
                  [&](sd_bus_message* m) { return sd_bus_message_append(m, "iiu", x, y, type); });
}

// Covers the tree from the root down: which windows are listed, then role, name, parent and
// application of each, and last the lookups by index and by identifier.
TEST(Tree, ApplicationListsVisibleTopLevelsAndTheirControlsInOrder) {
    PeerSession s;
    HWND frame = s.createFrame("Tamsery");
    HWND modalButton =
        s.createButton(frame, "&Modal dialog", 101, {10, 10, 150, 60}, BS_DEFPUSHBUTTON);
    HWND label = s.createStatic(frame, "Fish && &Chips", {10, 70, 150, 90});
    HWND literal = s.createStatic(frame, "A&B", {10, 90, 150, 110}, SS_NOPREFIX);
    HWND dialog = s.createDialog(frame, "Modal Dialog", {60, 40, 300, 200});
    // Created without WS_VISIBLE and never shown, so it must be missing from the root's children
    // and from ChildCount.
    HWND hidden = CreateWindowEx(0, "Static", "hidden", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    // Stops the test here if a window is missing, since the paths below are made from these
    // handles.
    ASSERT_TRUE(frame && modalButton && label && literal && dialog && hidden);
    s.pump();

    EXPECT_EQ(readUnsigned(s.call(rootPath, accessible, "GetRole")), roleApplication);
    // The application's name is expected to be the short program name kept by the C library, which
    // depends on the test binary and so is not spelled out.
    EXPECT_EQ(nameOf(s, rootPath), program_invocation_short_name);
    std::vector<std::string> topLevels =
        readReferencePaths(s.call(rootPath, accessible, "GetChildren"));
    std::sort(topLevels.begin(), topLevels.end());
    std::vector<std::string> expected{pathOf(frame), pathOf(dialog)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(topLevels, expected) << "hidden top-level windows are not listed";
    EXPECT_EQ(readInt(getProperty(s, rootPath, accessible, "ChildCount")), 2);

    // Here order matters: the controls are expected in the order they were created.
    EXPECT_EQ(readReferencePaths(s.call(pathOf(frame), accessible, "GetChildren")),
              (std::vector<std::string>{pathOf(modalButton), pathOf(label), pathOf(literal)}));
    struct Expected {
        HWND window;
        std::uint32_t role;
        const char* name;
        std::string parent;
        int index;
    };
    // The names show the mnemonic rules. "&Modal dialog" loses its marker, "Fish && &Chips"
    // becomes "Fish & Chips" because a doubled ampersand stands for one, and "A&B" stays whole
    // under SS_NOPREFIX.
    const Expected objects[] = {
        {frame, roleFrame, "Tamsery", rootPath, -2},
        {dialog, roleDialog, "Modal Dialog", rootPath, -2},
        {modalButton, rolePushButton, "Modal dialog", pathOf(frame), 0},
        {label, roleLabel, "Fish & Chips", pathOf(frame), 1},
        {literal, roleLabel, "A&B", pathOf(frame), 2},
    };
    for (const Expected& o : objects) {
        // The checks in the loop share their source lines, so the trace tells which object failed.
        SCOPED_TRACE(o.name);
        EXPECT_EQ(readUnsigned(s.call(pathOf(o.window), accessible, "GetRole")), o.role);
        EXPECT_EQ(nameOf(s, pathOf(o.window)), o.name);
        EXPECT_EQ(readReferencePath(getProperty(s, pathOf(o.window), accessible, "Parent")),
                  o.parent);
        const int index = readInt(s.call(pathOf(o.window), accessible, "GetIndexInParent"));
        if (o.index >= 0)
            EXPECT_EQ(index, o.index);
        else
            EXPECT_EQ(topLevels.at(index), pathOf(o.window)) << "its place among the children";
        EXPECT_EQ(readReferencePath(s.call(pathOf(o.window), accessible, "GetApplication")),
                  rootPath);
    }
    // Indexes start at zero, so 1 asks for the second child, the label.
    Reply second = s.call(pathOf(frame), accessible, "GetChildAtIndex",
                          [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 1); });
    EXPECT_EQ(readReferencePath(second), pathOf(label));
    // The control identifier given to createButton, 101, comes back as decimal text.
    EXPECT_EQ(readString(getProperty(s, pathOf(modalButton), accessible, "AccessibleId")), "101");
}

// Checks the owner relation between dialog and frame, then the exact interface list of each kind
// of object, and last that the Action interface answers on a button and fails on a label.
TEST(Tree, DialogIsASubwindowOfItsOwnerAndButtonsAloneHaveTheClickAction) {
    PeerSession s;
    HWND frame = s.createFrame("Tamsery");
    HWND button = s.createButton(frame, "Go", 1, {10, 10, 90, 40});
    HWND label = s.createStatic(frame, "Text", {10, 50, 90, 70});
    HWND dialog = s.createDialog(frame, "Dialog", {60, 40, 300, 200});
    s.pump();

    Reply relations = s.call(pathOf(dialog), accessible, "GetRelationSet");
    // The body is an array of structures, each a type number and an array of references. The
    // containers must be entered from the outside in, and the number read before the references,
    // because the message can only be read in order.
    ASSERT_GT(sd_bus_message_enter_container(relations.get(), 'a', "(ua(so))"), 0);
    std::uint32_t type = 0;
    ASSERT_GT(sd_bus_message_enter_container(relations.get(), 'r', "ua(so)"), 0);
    ASSERT_GE(sd_bus_message_read(relations.get(), "u", &type), 0);
    EXPECT_EQ(type, 12u) << "subwindow of";
    // The read position now stands at the inner array, which readReferencePaths enters itself.
    EXPECT_EQ(readReferencePaths(relations), std::vector<std::string>{pathOf(frame)});
    Reply none = s.call(pathOf(frame), accessible, "GetRelationSet");
    EXPECT_EQ(sd_bus_message_enter_container(none.get(), 'a', "(ua(so))"), 1);
    // Entering an empty array succeeds, so emptiness has to be tested separately. The 0 limits the
    // question to the current container, not the whole message.
    EXPECT_EQ(sd_bus_message_at_end(none.get(), 0), 1) << "an unowned window has no relation";

    struct Case {
        std::string path;
        std::vector<std::string> interfaces;
    };
    // The lists are compared as vectors, so the order of the interfaces counts as well as their
    // presence.
    const Case cases[] = {
        {rootPath, {"org.a11y.atspi.Accessible", "org.a11y.atspi.Application"}},
        {pathOf(frame), {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component"}},
        {pathOf(button),
         {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component", "org.a11y.atspi.Action"}},
        {pathOf(label), {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component"}},
    };
    for (const Case& c : cases) {
        Reply reply = s.call(c.path, accessible, "GetInterfaces");
        char** names = nullptr;
        // sd-bus allocates both the array and its strings for the caller, so each string is copied
        // and freed in the loop and the array after it. An empty list may leave names null, which
        // the loop condition allows for.
        ASSERT_GE(sd_bus_message_read_strv(reply.get(), &names), 0);
        std::vector<std::string> got;
        for (char** n = names; n && *n; ++n) {
            got.emplace_back(*n);
            free(*n);
        }
        free(names);
        EXPECT_EQ(got, c.interfaces) << c.path;
    }
    EXPECT_EQ(s.call(pathOf(label), action, "GetActions").errorName(),
              "org.freedesktop.DBus.Error.UnknownMethod")
        << "a label has no action";
    Reply actions = s.call(pathOf(button), action, "GetActions");
    // These will point into the message held by actions, so they are valid only while that reply
    // lives.
    const char* name = nullptr;
    const char* description = nullptr;
    const char* keys = nullptr;
    ASSERT_GE(sd_bus_message_enter_container(actions.get(), 'a', "(sss)"), 0);
    ASSERT_GT(sd_bus_message_read(actions.get(), "(sss)", &name, &description, &keys), 0);
    EXPECT_STREQ(name, "click");
}

// Takes one set of windows through focus, a modal dialog, minimising and hiding, reading the
// states after each change. The stages build on one another, so moving one changes what the later
// ones start from.
TEST(Tree, StatesFollowTheWindowSystem) {
    PeerSession s;
    HWND frame = s.createFrame("Tamsery");
    HWND first = s.createButton(frame, "First", 1, {10, 10, 90, 40}, BS_DEFPUSHBUTTON);
    HWND second = s.createButton(frame, "Second", 2, {10, 50, 90, 80});
    HWND dialog = s.createDialog(frame, "Dialog", {60, 40, 300, 200});
    s.pump();

    SetActiveWindow(frame);
    // Focus is set after activation because activating a window can itself move the focus.
    SetFocus(second);
    std::vector<std::uint32_t> states = statesOf(s, frame);
    for (std::uint32_t state : {active, enabled, sensitive, showing, visible, resizable, focusable})
        EXPECT_TRUE(has(states, state)) << "frame state " << state;
    EXPECT_FALSE(has(states, modal));
    states = statesOf(s, second);
    for (std::uint32_t state : {enabled, sensitive, showing, visible, focusable, focused})
        EXPECT_TRUE(has(states, state)) << "button state " << state;
    // Focus and default are separate states: the focus is on the second button, while the first
    // keeps the default state from BS_DEFPUSHBUTTON.
    EXPECT_FALSE(has(states, isDefault));
    EXPECT_TRUE(has(statesOf(s, first), isDefault));
    EXPECT_FALSE(has(statesOf(s, first), focused));

    // The dialog runs modally: its owner and the owner's controls are blocked.
    EnableWindow(frame, FALSE);
    // Disabling the owner and marking the dialog modal are two separate steps: the first takes the
    // owner's enabled state away, the second gives the dialog its modal state.
    user::setWindowModal(dialog, true);
    SetActiveWindow(dialog);
    EXPECT_TRUE(has(statesOf(s, dialog), modal));
    EXPECT_TRUE(has(statesOf(s, dialog), active));
    // Only the frame was disabled by a call, yet both buttons must lose enabled and sensitive too,
    // since a control cannot be used inside a disabled window.
    for (HWND w : {frame, first, second}) {
        states = statesOf(s, w);
        EXPECT_FALSE(has(states, enabled));
        EXPECT_FALSE(has(states, sensitive));
        EXPECT_TRUE(has(states, visible)) << "blocked, not hidden";
        EXPECT_FALSE(has(states, active));
    }
    user::setWindowModal(dialog, false);
    EnableWindow(frame, TRUE);
    // The button was never enabled by a call of its own; it becomes sensitive again through its
    // frame.
    EXPECT_TRUE(has(statesOf(s, second), sensitive));

    // Separates visible from showing: a minimised frame keeps the first and loses the second, and
    // its button stops showing with it.
    ShowWindow(frame, SW_MINIMIZE);
    states = statesOf(s, frame);
    EXPECT_TRUE(has(states, iconified));
    EXPECT_TRUE(has(states, visible));
    EXPECT_FALSE(has(states, showing));
    EXPECT_FALSE(has(statesOf(s, second), showing));
    // Hidden while the frame is still minimised, so that after the restore a missing showing state
    // can come only from the button's own hiding.
    ShowWindow(second, SW_HIDE);
    ShowWindow(frame, SW_RESTORE);
    EXPECT_FALSE(has(statesOf(s, frame), iconified));
    states = statesOf(s, second);
    EXPECT_FALSE(has(states, visible));
    EXPECT_FALSE(has(states, showing));
}

// The parameter is the screen's scale, in device pixels per window coordinate unit.
class ExtentsAtScale : public ::testing::TestWithParam<int> {};

// Compares rectangles from GetWindowRect, in unscaled units, with the bridge's answers in device
// pixels. It then feeds device pixel points back through Contains and GetAccessibleAtPoint to test
// the opposite conversion.
TEST_P(ExtentsAtScale, AreTheWindowRectanglesInDevicePixels) {
    const int scale = GetParam();
    PeerSession s(scale);
    HWND frame = s.createFrame("Tamsery", {25, 25, 410, 200});
    HWND button = s.createButton(frame, "Go", 1, {12, 12, 150, 62});
    s.pump();
    RECT frameRect{};
    RECT buttonRect{};
    GetWindowRect(frame, &frameRect);
    GetWindowRect(button, &buttonRect);
    // Moves the rectangle to the origin (dx, dy) first and scales afterwards, so the origin is
    // given in unscaled units too. The button, 138 by 50, becomes 276 by 100 at scale 2.
    const auto scaled = [&](RECT r, int dx, int dy) {
        return a11y_test::Extents{(r.left - dx) * scale, (r.top - dy) * scale,
                                  (r.right - r.left) * scale, (r.bottom - r.top) * scale};
    };
    enum : std::uint32_t { screenCoords = 0, windowCoords = 1, parentCoords = 2 };
    // Written out from the creation rectangle and not from GetWindowRect, as an independent check.
    // Edges 25, 25, 410, 200 give a size of 385 by 175, so scale 2 expects 50, 50, 770, 350.
    EXPECT_EQ(readExtents(callWithUnsigned(s, frame, "GetExtents", screenCoords)),
              (a11y_test::Extents{25 * scale, 25 * scale, 385 * scale, 175 * scale}));
    EXPECT_EQ(readExtents(callWithUnsigned(s, button, "GetExtents", screenCoords)),
              scaled(buttonRect, 0, 0));
    // The origin is the frame's outer corner, not its client area, so the result includes the
    // caption and border.
    EXPECT_EQ(readExtents(callWithUnsigned(s, button, "GetExtents", windowCoords)),
              scaled(buttonRect, frameRect.left, frameRect.top));
    // The button's parent is the frame itself, so parent and window coordinates agree here; for a
    // control nested deeper they could differ.
    EXPECT_EQ(readExtents(callWithUnsigned(s, button, "GetExtents", parentCoords)),
              scaled(buttonRect, frameRect.left, frameRect.top));
    EXPECT_EQ(readExtents(callWithUnsigned(s, frame, "GetExtents", parentCoords)),
              scaled(frameRect, 0, 0))
        << "a top-level window's parent is the screen";
    Reply size = s.call(pathOf(button), component, "GetSize");
    int width = 0;
    int height = 0;
    // GetSize answers with two separate integers, not a structure, hence "ii" without parentheses.
    ASSERT_GE(sd_bus_message_read(size.get(), "ii", &width, &height), 0);
    EXPECT_EQ(width, (buttonRect.right - buttonRect.left) * scale);
    EXPECT_EQ(height, (buttonRect.bottom - buttonRect.top) * scale);

    // A point in the button's middle, in device pixels.
    const int x = (buttonRect.left + buttonRect.right) / 2 * scale;
    // Halved before scaling, so the point is a whole unscaled position times the scale and stays
    // inside the button at both scales.
    const int y = (buttonRect.top + buttonRect.bottom) / 2 * scale;
    EXPECT_TRUE(readBool(callWithPoint(s, button, "Contains", x, y, screenCoords)));
    EXPECT_TRUE(readBool(callWithPoint(s, button, "Contains", x - frameRect.left * scale,
                                       y - frameRect.top * scale, windowCoords)));
    // Read as window coordinates, the same point moves by the frame's origin, 25 units each way.
    // Across, it stays inside: 69 + 25 = 94 of 138. Down, it reaches 25 + 25 = 50, exactly the
    // bottom edge, which is outside. A taller button or a frame nearer the top would turn this
    // answer to true.
    EXPECT_FALSE(readBool(callWithPoint(s, button, "Contains", x, y, windowCoords)));
    // Adding the frame's origin to INT_MAX does not fit an int. The expected answer is an ordinary
    // false, not an error reply, as readBool also requires a readable boolean.
    EXPECT_FALSE(readBool(callWithPoint(s, button, "Contains", INT_MAX, INT_MAX, windowCoords)))
        << "a point past the int range once moved to the screen";
    EXPECT_EQ(readReferencePath(callWithPoint(s, frame, "GetAccessibleAtPoint", x, y, 0)),
              pathOf(button));
    // One unit inside the frame's corner there is no control, and the expected answer is the null
    // reference, not the frame.
    EXPECT_EQ(readReferencePath(callWithPoint(s, frame, "GetAccessibleAtPoint", 26 * scale,
                                              26 * scale, screenCoords)),
              "/org/a11y/atspi/null");
    // The coordinate types end at 2, so 3 must be refused with an error and not treated as one of
    // the others.
    EXPECT_EQ(callWithUnsigned(s, frame, "GetExtents", 3).errorName(),
              "org.freedesktop.DBus.Error.InvalidArgs");
}

// At scale 1 device pixels equal window units, so a forgotten multiplication shows only at scale
// 2.
INSTANTIATE_TEST_SUITE_P(Scales, ExtentsAtScale, ::testing::Values(1, 2));

}  // namespace
}  // namespace a11y_test
