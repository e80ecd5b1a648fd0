// The message queue of one window system: posted messages, input, the quit
// flag and the characters key presses type, waiting to be retrieved.
#pragma once

#include <deque>
#include <memory>

#include "platform/gfx/geometry.h"
#include "platform/user/types.h"

namespace user {

struct Window;

// Sent messages are direct calls; posted messages, input and the quit flag
// wait here; WM_PAINT is made when nothing else waits.
struct MessageQueue {
    std::deque<MSG> posted;
    std::deque<MSG> input;
    bool quitPosted = false;
    int quitCode = 0;
    DWORD messageTime = 0;
    gfx::Point messagePos;
    int dispatchDepth = 0;
    struct PendingCharacter {
        HWND window;
        LPARAM lParam;
        DWORD time;
        char32_t character;
        bool system;
    };
    std::deque<PendingCharacter> pendingCharacters;
    // What the wait watches of the font library's answer descriptor: a
    // duplicate of it, -1: none.
    int fontAnswers = -1;
    MessageQueue() = default;
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;
};

// The current window system's queue (one exists).
MessageQueue& messageQueue();

LRESULT callWindowProc(const Window& window, UINT message, WPARAM wParam, LPARAM lParam);
// DefWindowProc for a window already looked up: the window system's own
// procedures, which have it at hand, spare the handle's look-up.
LRESULT defWindowProc(Window& window, UINT message, WPARAM wParam, LPARAM lParam);
void postInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Keeps the character a key down types, for TranslateMessage to post.
void rememberCharacter(HWND hwnd, LPARAM lParam, DWORD time, char32_t character, bool system);

}  // namespace user
