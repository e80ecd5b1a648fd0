// The screen mirror: the screen the window system runs on, and what it has
// been told of each top-level window and of the stacking. Changes are queued
// and told once per loop turn, only where they differ from what was told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/display/screen.h"
#include "platform/user/types.h"

namespace user {

struct Window;

struct ScreenMirror {
    std::unique_ptr<display::Screen> screen;
    // Top-level windows whose state the screen has not been told yet, and
    // whether the stacking may have changed: pushed once per loop turn.
    std::vector<HWND> dirtyWindows;
    bool stackingDirty = false;
    int batchDepth = 0;  // open ScreenBatch scopes: pushes wait for the last to close
    // The stacking the screen was told last, bottom first: the visible
    // top-levels, and the level of each in the top-level order then.
    std::vector<display::WindowId> toldStacking;
    std::vector<std::uint32_t> toldLevels;
    // The lowest level of a window shown, hidden or told for the first time
    // since (the table's noLevel when none was).
    std::size_t shownFrom = static_cast<std::size_t>(-1);
    std::vector<display::WindowId> retold;  // scratch: the part told again
};

// The current window system's mirror and its screen (one exists).
ScreenMirror& screenMirror();
inline display::Screen& screen() {
    return *screenMirror().screen;
}

// Queues the top-level's state, and the stacking, for the screen. Outside a
// ScreenBatch they are pushed at once; inside one, when the batch closes or
// before the screen is asked to do anything else (flushScreenState).
void pushState(Window& window);
// The same after EnableWindow changed nothing but the enabled state: a window
// the screen knows, with nothing else queued, is told that alone at once (a
// modal run does it for every open top-level, twice).
void pushEnabled(Window& window);
void pushStacking();
// Tells the screen what changed since the last push: each queued window's
// state when it differs from what the screen was told, then the stacking.
void flushScreenState();

// Holds back pushes to the screen while a message is dispatched or an event
// routed, so that a loop turn tells the screen each change once.
class ScreenBatch {
  public:
    ScreenBatch() : m_mirror(screenMirror()) { ++m_mirror.batchDepth; }
    ~ScreenBatch() {
        if (--m_mirror.batchDepth == 0)
            flushScreenState();
    }
    ScreenBatch(const ScreenBatch&) = delete;
    ScreenBatch& operator=(const ScreenBatch&) = delete;

  private:
    ScreenMirror& m_mirror;
};

}  // namespace user
