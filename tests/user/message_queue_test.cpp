// The message queue: sent messages are direct calls, posted ones come in
// order, the quit message after them, WM_PAINT last and parents first; peek
// with and without removal, filters, key translation, and a loop with nothing
// to wait for failing loudly.
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/user/window_fixture.h"

namespace window_test {
namespace {

using QueueTest = WindowTest;

// Validates every WM_PAINT as the default procedure would.
std::vector<UINT> retrieveAll(std::vector<HWND>* paintOrder = nullptr) {
    // Nothing is dispatched here, so a WM_PAINT has to be validated by hand; a window left invalid
    // would yield the same message again on the next peek. The limit of 100 ends the loop even
    // then.
    std::vector<UINT> out;
    MSG msg;
    for (int i = 0; i < 100 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        out.push_back(msg.message);
        if (msg.message == WM_PAINT) {
            if (paintOrder)
                paintOrder->push_back(msg.hwnd);
            ValidateRect(msg.hwnd, nullptr);
        }
    }
    return out;
}

TEST_F(QueueTest, SentBeforePostedThenQuitThenPaint) {
    HWND hwnd = createFrame();
    ShowWindow(hwnd, SW_SHOWNA);
    pump();
    // The window is invalidated first and the quit is requested before the last post, yet both
    // come out later: WM_USER + 1, WM_USER + 2, WM_QUIT, then WM_PAINT.
    InvalidateRect(hwnd, nullptr, TRUE);
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    PostQuitMessage(3);
    PostMessage(hwnd, WM_USER + 2, 0, 0);
    m_recorder.log.clear();
    EXPECT_EQ(SendMessage(hwnd, WM_USER + 3, 0, 0), 0);
    ASSERT_EQ(m_recorder.log.size(), 1u) << "a sent message is handled at once";
    EXPECT_EQ(m_recorder.log[0].message, WM_USER + 3);

    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 1);
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 2);
    EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0)) << "WM_QUIT ends the loop";
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    // GetMessage has used up the quit, so reading goes on and finds only the paint that was held
    // back until now.
    EXPECT_EQ(retrieveAll(), std::vector<UINT>{WM_PAINT});
}

TEST_F(QueueTest, PaintComesOnlyForInvalidVisibleWindowsParentsFirst) {
    HWND frame = createFrame();
    HWND child = createChild(frame, {10, 10, 50, 50}, 1);
    HWND hiddenChild = createChild(frame, {60, 10, 90, 50}, 2, popupClass, 0);
    EXPECT_EQ(retrieveAll(), std::vector<UINT>{}) << "nothing to paint while hidden";
    ShowWindow(frame, SW_SHOW);
    std::vector<HWND> order;
    EXPECT_EQ(retrieveAll(&order), (std::vector<UINT>{WM_PAINT, WM_PAINT}));
    EXPECT_EQ(order, (std::vector<HWND>{frame, child}));
    EXPECT_EQ(retrieveAll(), std::vector<UINT>{}) << "validated windows are not painted again";

    // The parent is still valid and is not painted along with its child. The hidden child yields
    // nothing, although InvalidateRect was called for it too.
    InvalidateRect(child, nullptr, FALSE);
    InvalidateRect(hiddenChild, nullptr, FALSE);
    order.clear();
    retrieveAll(&order);
    EXPECT_EQ(order, std::vector<HWND>{child});
}

TEST_F(QueueTest, PeekWithoutRemovingAndFilters) {
    HWND a = createFrame();
    HWND b = createFrame();
    // wParam tags the three messages 1, 2 and 3. Both frames stay hidden, so no WM_PAINT gets in
    // between.
    PostMessage(a, WM_USER, 1, 0);
    PostMessage(b, WM_USER + 5, 2, 0);
    PostMessage(nullptr, WM_USER + 9, 3, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 1u) << "peeking leaves the message";
    ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u) << "window filter";
    // WM_USER + 5 has just been removed, and the remaining WM_USER and WM_USER + 9 lie on either
    // side of the range.
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_USER + 1, WM_USER + 5, PM_REMOVE)) << "range filter";
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 9, WM_USER + 9, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr) << "a thread message";
    EXPECT_EQ(DispatchMessage(&msg), 0);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, KeysAreTranslatedToCharactersForTheFocusWindow) {
    HWND frame = createFrame();
    ShowWindow(frame, SW_SHOW);
    HWND child = createChild(frame, {0, 0, 10, 10}, 1);
    SetFocus(child);
    pump();
    m_recorder.log.clear();
    m_screen->pressKey('A', U'a');
    m_screen->pressKey('X', U'x', display::ModAlt);
    pump();
    const std::vector<Received> keys =
        m_recorder.only({WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR});
    std::vector<UINT> kinds;
    for (const Received& r : keys) {
        EXPECT_EQ(r.hwnd, child);
        kinds.push_back(r.message);
    }
    // The translated character has to come right after its key-down, ahead of the key-up. With Alt
    // held, the three messages turn into their system variants.
    EXPECT_EQ(kinds, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSCHAR,
                                        WM_SYSKEYUP}));
    ASSERT_EQ(keys.size(), 6u);
    // The character is the lower-case 'a' given to the screen, not the virtual key 'A'.
    EXPECT_EQ(keys[1].wParam, static_cast<WPARAM>('a'));
    EXPECT_NE(keys[3].lParam & (LPARAM{1} << 29), 0) << "the Alt bit";
}

TEST_F(QueueTest, WaitingWithNothingToComeThrowsAndTheIdleCallbackMayFeedTheLoop) {
    HWND hwnd = createFrame();
    MSG msg;
    // With an empty queue and no idle callback the wait could not end, so it throws instead of
    // hanging the test.
    EXPECT_THROW(GetMessage(&msg, nullptr, 0, 0), user::NoMoreInput);

    int idleCalls = 0;
    // Runs when the loop would otherwise wait. The first call posts what the first GetMessage
    // returns, the second requests the quit that ends the next one. A count of two shows that it
    // does not run while a message is ready.
    m_screen->setIdleCallback([&] {
        if (++idleCalls == 1)
            PostMessage(hwnd, WM_USER, 0, 0);
        else if (idleCalls == 2)
            PostQuitMessage(0);
    });
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER);
    EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(idleCalls, 2);
}

// Several watched descriptors: each readable one runs its own callback
// inside the loop's wait, and a watch removed runs nothing more.
TEST_F(QueueTest, EachWatchedDescriptorRunsItsOwnCallback) {
    HWND hwnd = createFrame();
    int first[2];
    int second[2];
    ASSERT_EQ(::pipe(first), 0);
    ASSERT_EQ(::pipe(second), 0);
    std::vector<std::string> ran;
    const auto watch = [&](int fd, const char* name, UINT message) {
        // The callback outlives this call, so the parameters are copied into it, while ran is
        // shared by reference and must outlive the watch. The byte has to be read, or the
        // descriptor would stay readable and trigger the callback again.
        m_system->watchDescriptor(fd, [&ran, fd, name, message, hwnd] {
            char byte;
            EXPECT_EQ(::read(fd, &byte, 1), 1);
            ran.push_back(name);
            PostMessage(hwnd, message, 0, 0);
        });
    };
    watch(first[0], "first", WM_USER + 1);
    watch(second[0], "second", WM_USER + 2);
    MSG msg;
    // The pipes are written in the reverse of the order they were watched in, so the result
    // depends on which one is readable, not on registration.
    for (const auto& [fd, message] : {std::pair{second[1], WM_USER + 2}, {first[1], WM_USER + 1}}) {
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        EXPECT_EQ(msg.message, message);
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"second", "first"}));

    // An empty function removes the watch. The byte written next stays unread, and the first pipe,
    // still watched but silent, does not count as something to wait for, so GetMessage throws.
    m_system->watchDescriptor(second[0], {});
    ASSERT_EQ(::write(second[1], "x", 1), 1);
    EXPECT_THROW(GetMessage(&msg, nullptr, 0, 0), user::NoMoreInput);
    EXPECT_EQ(ran.size(), 2u) << "a removed watch runs nothing";
    m_system->watchDescriptor(first[0], {});
    for (int fd : {first[0], first[1], second[0], second[1]})
        ::close(fd);
}

}  // namespace
}  // namespace window_test
