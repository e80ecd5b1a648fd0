// Presenting painted pixels in X windows: through one MIT-SHM segment, used as
// a ring and grown when needed, where the server offers it, else with plain
// PutImage requests cut to the server's request size. With shared memory the
// pixels of one window are gathered in the segment until flush(), which sends
// what was painted of each window in as few images as its region allows and
// one fence for them all. Nothing is kept per window between flushes but the
// pixels held for a window until X shows it.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "platform/display/x11/x11_connection.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

namespace display::x11 {

enum class Transport { SharedMemory, PutImage };

class Presenter {
  public:
    // `depth` is that of the windows presented to (24, 32 bits per pixel).
    // Shared memory is used when the server has the extension.
    Presenter(const Connection& connection, std::uint8_t depth);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Copies `rects` (native window coordinates, already clipped to the
    // window, whose size is `windowSize`, and to the image) from `image`,
    // whose pixel (0, 0) lies at `imageOrigin`, to `window`. They reach the
    // window by the next flush().
    void present(xcb_window_t window, gfx::Size windowSize, const gfx::Surface& image,
                 gfx::Point imageOrigin, std::span<const gfx::Rect> rects);
    // Gathers `rects` as present() does, but keeps them out of flush()
    // until release(): for a window mapped and not yet exposed, whose pixels
    // X would drop. False when nothing can be kept (no shared memory). What
    // is held is dropped when the segment must be written over or replaced.
    bool hold(xcb_window_t window, gfx::Size windowSize, const gfx::Surface& image,
              gfx::Point imageOrigin, std::span<const gfx::Rect> rects);
    bool holds(xcb_window_t window) const;
    // Stops holding `window`: what was held of `area` goes with the next
    // flush, the rest is dropped. Returns the part of `area` it covered.
    gfx::Region release(xcb_window_t window, const gfx::Region& area);
    // Sends the images of everything presented since the last flush, but
    // what is held.
    void flush();
    // Drops what was presented to `window` and not yet sent: it is being destroyed.
    void forget(xcb_window_t window);
    // Creates the shared segment and asks the server to attach it without
    // waiting for the answer, which comes with the replies the caller waits
    // for next: start-up then pays no round trip of its own for it.
    void prepare();

    Transport transport() const { return m_transport; }

  private:
    // A window's pixels waiting in the segment for flush(): an image of the
    // whole window at `offset`, of which `rects` hold what was presented.
    struct Gathered {
        xcb_window_t window;
        gfx::Size size;
        std::size_t offset;
        std::vector<gfx::Rect> rects;
        bool held = false;
    };
    // Forgets the held images: their place in the segment is about to be
    // written over.
    void dropHeld();

    void presentShared(xcb_window_t window, gfx::Size windowSize, const gfx::Surface& image,
                       gfx::Point imageOrigin, std::span<const gfx::Rect> rects);
    // The image gathering `window`'s pixels at `size`, begun when there is
    // none; null when shared memory failed.
    Gathered* gatheredFor(xcb_window_t window, gfx::Size size);
    void presentPlain(xcb_window_t window, const gfx::Surface& image, gfx::Point imageOrigin,
                      std::span<const gfx::Rect> rects);
    void ensureContext(xcb_window_t window);
    // Makes the segment hold `bytes`; false when shared memory failed and the
    // plain path must be used from now on.
    bool reserve(std::size_t bytes);
    // Creates a segment of `capacity` bytes and sends its attach request.
    bool beginAttach(std::size_t capacity);
    // Takes the server's answer to the attach sent last; false when it
    // refused (a server on another machine cannot see our memory).
    bool finishAttach();
    void releaseSegment();
    // Waits until the server has read every earlier image that lies in
    // [begin, end) of the segment.
    void awaitRange(std::size_t begin, std::size_t end);
    // Forgets the fences the server has answered, without waiting.
    void collectAnswered();
    void discardFences();
    // Copies `source` of `image` to rows `toStride` bytes apart.
    void copyRows(std::uint8_t* to, std::size_t toStride, const gfx::Surface& image,
                  const gfx::Rect& source) const;

    const Connection& m_connection;
    std::uint8_t m_depth;
    Transport m_transport;
    bool m_swapBytes;
    xcb_gcontext_t m_context = 0;

    xcb_shm_seg_t m_segment = 0;
    std::uint8_t* m_memory = nullptr;
    std::size_t m_capacity = 0;
    // A segment whose attach has been sent and not yet answered.
    struct PendingAttach {
        xcb_void_cookie_t cookie;
        int id;
        xcb_shm_seg_t segment;
        std::uint8_t* memory;
        std::size_t capacity;
    };
    std::optional<PendingAttach> m_pending;
    // Images written into the segment that the server may not have read
    // yet, oldest first: the reply to each fence means its range was read.
    struct InFlight {
        std::size_t begin;
        std::size_t end;
        xcb_get_input_focus_cookie_t fence;
    };
    std::deque<InFlight> m_inFlight;
    std::size_t m_head = 0;  // where the next image goes
    // Since the last flush, in [m_gatheredBegin, m_head) of the segment.
    std::vector<Gathered> m_gathered;
    std::size_t m_gatheredBegin = 0;

    std::vector<std::uint8_t> m_scratch;  // rows for one PutImage request
};

}  // namespace display::x11
