// Pixel transport. Surfaces hold 0x00RRGGBB words, which is exactly a ZPixmap
// of a 24-bit TrueColor visual at 32 bits per pixel in the host's byte order;
// rows are copied (and byte-swapped only for a server of the other order).
#include "platform/display/x11/x11_present.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace display::x11 {

namespace {

constexpr std::size_t bytesPerPixel = 4;
// Bytes of a PutImage request that come before its pixels; presentPlain() takes them off the
// request limit.
constexpr std::size_t putImageHeader = 24;
// With this many fences unanswered, awaitRange() waits for the oldest even if no range overlaps.
constexpr std::size_t maxInFlight = 8;
// The smallest segment: room for the images of several turns, so that going
// round to its start again finds the server long done with what lay there.
constexpr std::size_t minimumCapacity = 1024 * 1024;

bool serverWantsOtherOrder(xcb_connection_t* connection) {
    bool serverLittle = xcb_get_setup(connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    return serverLittle != (std::endian::native == std::endian::little);
}

}  // namespace

// Starts on PutImage and moves to shared memory only if the extension is present. Later failures
// switch back to PutImage, and nothing returns to shared memory after that.
Presenter::Presenter(const Connection& connection, std::uint8_t depth)
    : m_connection(connection),
      m_depth(depth),
      m_transport(Transport::PutImage),
      m_swapBytes(serverWantsOtherOrder(connection.get())) {
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection.get(), &xcb_shm_id);
    if (extension && extension->present)
        m_transport = Transport::SharedMemory;
}

// A pending attach is answered first, so that its segment either becomes the current one and is
// released below, or is unmapped by finishAttach() itself. Images gathered but not flushed are not
// sent.
Presenter::~Presenter() {
    if (m_pending)
        finishAttach();
    discardFences();
    releaseSegment();
    if (m_context)
        xcb_free_gc(m_connection.get(), m_context);
}

void Presenter::ensureContext(xcb_window_t window) {
    if (m_context)
        return;
    // One context serves every window: they share the root and the depth.
    m_context = xcb_generate_id(m_connection.get());
    std::uint32_t values[] = {0};
    xcb_create_gc(m_connection.get(), m_context, window, XCB_GC_GRAPHICS_EXPOSURES, values);
}

// On the shared path the pixels wait in the segment for flush(). On the plain path the requests
// are queued at once and flush() finds nothing to do for them.
void Presenter::present(xcb_window_t window, gfx::Size windowSize, const gfx::Surface& image,
                        gfx::Point imageOrigin, std::span<const gfx::Rect> rects) {
    if (rects.empty())
        return;
    ensureContext(window);
    if (m_transport == Transport::SharedMemory)
        presentShared(window, windowSize, image, imageOrigin, rects);
    else
        presentPlain(window, image, imageOrigin, rects);
}

// `source` is in image coordinates and must lie inside the image, for nothing is clipped here. The
// image's stride counts pixels, while `toStride` counts bytes.
void Presenter::copyRows(std::uint8_t* to, std::size_t toStride, const gfx::Surface& image,
                         const gfx::Rect& source) const {
    const std::size_t rowBytes = static_cast<std::size_t>(source.width()) * bytesPerPixel;
    for (int y = source.top; y < source.bottom; ++y) {
        const gfx::Color* row =
            image.data() + static_cast<std::size_t>(y) * image.stride() + source.left;
        if (!m_swapBytes) {
            std::memcpy(to, row, rowBytes);
        } else {
            for (int x = 0; x < source.width(); ++x) {
                std::uint32_t pixel = row[x];
                to[x * 4 + 0] = static_cast<std::uint8_t>(pixel >> 24);
                to[x * 4 + 1] = static_cast<std::uint8_t>(pixel >> 16);
                to[x * 4 + 2] = static_cast<std::uint8_t>(pixel >> 8);
                to[x * 4 + 3] = static_cast<std::uint8_t>(pixel);
            }
        }
        to += toStride;
    }
}

// Stops at the first fence without an answer: replies come in request order, so those behind it
// cannot have been answered either.
void Presenter::collectAnswered() {
    while (!m_inFlight.empty()) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(m_connection.get(), m_inFlight.front().fence.sequence, &reply,
                                &error))
            return;
        std::free(reply);
        std::free(error);
        m_inFlight.pop_front();
    }
}

void Presenter::awaitRange(std::size_t begin, std::size_t end) {
    collectAnswered();
    // Ranges are half-open: an image in [0, 100) does not block writing to [100, 200).
    const auto overlaps = [&](const InFlight& f) { return f.begin < end && begin < f.end; };
    bool waited = false;
    // Replies come in order: waiting for the oldest until none overlaps, and
    // keeping few fences outstanding when many small images share the ring.
    while (m_inFlight.size() >= maxInFlight ||
           std::any_of(m_inFlight.begin(), m_inFlight.end(), overlaps)) {
        // Waiting for a reply also makes xcb send its queued requests, so a fence still in the
        // output buffer cannot stall this loop.
        std::free(xcb_get_input_focus_reply(m_connection.get(), m_inFlight.front().fence, nullptr));
        m_inFlight.pop_front();
        waited = true;
    }
    if (waited)
        m_connection.check();
}

// Tells xcb to throw these replies away when they arrive; otherwise they would stay queued in it
// with nobody to collect them.
void Presenter::discardFences() {
    for (const InFlight& f : m_inFlight)
        xcb_discard_reply(m_connection.get(), f.fence.sequence);
    m_inFlight.clear();
}

// Leaves capacity at 0, so the next reserve() of any image has to create a segment. The caller
// must have dealt with gathered images first, as their offsets mean nothing afterwards.
void Presenter::releaseSegment() {
    if (m_segment)
        xcb_shm_detach(m_connection.get(), m_segment);
    if (m_memory)
        shmdt(m_memory);
    m_segment = 0;
    m_memory = nullptr;
    m_capacity = 0;
}

// An attach begun by prepare() is settled first, since its segment may already be large enough.
// What is gathered and not held must have been flushed by the caller, because growing replaces the
// memory it lies in.
bool Presenter::reserve(std::size_t bytes) {
    if (m_pending && !finishAttach())
        return false;
    if (bytes <= m_capacity)
        return true;
    // The server reads the old segment's images before it detaches it, and
    // the new one is written afresh.
    dropHeld();
    // The old fences describe offsets in the old segment and would cause needless waits in the new
    // one.
    discardFences();
    m_head = 0;
    releaseSegment();
    // Doubling leaves room for two images of this size: 800 by 600 needs 1,920,000 bytes and gets
    // 3,840,000. A first image of 400 by 300 needs 480,000, and since 960,000 is below the minimum
    // it gets 1,048,576.
    return beginAttach(std::max(bytes * 2, minimumCapacity)) && finishAttach();
}

// Does nothing when a segment exists or is on its way. A failure to create one locally is known at
// once and selects PutImage; a refusal by the server shows only in finishAttach().
void Presenter::prepare() {
    if (m_transport == Transport::SharedMemory && !m_segment && !m_pending &&
        !beginAttach(minimumCapacity))
        m_transport = Transport::PutImage;
}

bool Presenter::beginAttach(std::size_t capacity) {
    int id = shmget(IPC_PRIVATE, capacity, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        // A System V segment outlives the process unless its id is removed, so this failure path
        // must remove it too.
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    xcb_shm_seg_t segment = xcb_generate_id(m_connection.get());
    // The checked form ties an error to this cookie, where finishAttach() collects it, instead of
    // delivering it among the events.
    xcb_void_cookie_t cookie =
        xcb_shm_attach_checked(m_connection.get(), segment, static_cast<std::uint32_t>(id), 0);
    m_pending = PendingAttach{cookie, id, segment, static_cast<std::uint8_t*>(memory), capacity};
    return true;
}

// Must be called only while m_pending is set. It is cleared before the answer is taken, so the
// same attach is not settled twice.
bool Presenter::finishAttach() {
    const PendingAttach pending = *m_pending;
    m_pending.reset();
    xcb_generic_error_t* error = xcb_request_check(m_connection.get(), pending.cookie);
    // The server has attached (or refused) by now, so the id can go: the
    // segment lives until both sides detach.
    shmctl(pending.id, IPC_RMID, nullptr);
    m_connection.check();
    // The server never attached the segment, so only our own mapping has to be undone. m_segment
    // and m_capacity stay as they were.
    if (error) {
        std::free(error);
        shmdt(pending.memory);
        return false;
    }
    m_segment = pending.segment;
    m_memory = pending.memory;
    m_capacity = pending.capacity;
    return true;
}

// The pointer returned points into m_gathered and is good only until that vector next changes.
// Null means no segment could be had, and presentShared() then gives up shared memory for good.
Presenter::Gathered* Presenter::gatheredFor(xcb_window_t window, gfx::Size size) {
    const auto same = [window](const Gathered& g) { return g.window == window; };
    if (auto it = std::find_if(m_gathered.begin(), m_gathered.end(), same);
        it != m_gathered.end()) {
        // An image can be added to only at the same size, because its row stride is the window's
        // width; at another width the rows already written would no longer line up.
        if (it->size == size)
            return &*it;
        if (it->held)
            m_gathered.erase(it);  // resized before X showed it: painted anew
        else
            flush();  // resized since: what it showed before goes first
    }
    const std::size_t bytes = static_cast<std::size_t>(size.width) *
                              static_cast<std::size_t>(size.height) * bytesPerPixel;
    // The images gathered so far stay where they are until they are sent.
    if (bytes > m_capacity) {
        // Must precede reserve(), which may release the segment: the image requests are then
        // queued ahead of the detach.
        flush();
        if (!reserve(bytes))
            return nullptr;
    }
    // An image has to lie in one piece. With a capacity of 1,048,576 and the head at 900,000, one
    // of 480,000 bytes does not fit and starts again at 0. Flushing before the head moves keeps
    // the gathered range a single span from m_gatheredBegin to m_head.
    if (m_head + bytes > m_capacity) {
        flush();
        dropHeld();
        m_head = 0;
    }
    // After going round, the range may still hold images the server has not read; writing earlier
    // would change pixels already sent.
    awaitRange(m_head, m_head + bytes);
    // With other images still gathered, the beginning stays at the lowest of them, so that the
    // next fence covers them all.
    if (m_gathered.empty())
        m_gatheredBegin = m_head;
    m_gathered.push_back({window, size, m_head, {}});
    m_head += bytes;
    return &m_gathered.back();
}

void Presenter::presentShared(xcb_window_t window, gfx::Size windowSize, const gfx::Surface& image,
                              gfx::Point imageOrigin, std::span<const gfx::Rect> rects) {
    Gathered* gathered = gatheredFor(window, windowSize);
    if (!gathered) {
        // The switch is permanent, and this call's pixels still reach the window through the plain
        // path.
        m_transport = Transport::PutImage;
        presentPlain(window, image, imageOrigin, rects);
        return;
    }
    const gfx::Rect windowBounds = gfx::Rect::fromSize({0, 0}, windowSize);
    const gfx::Rect imageBounds = image.bounds().translated(imageOrigin.x, imageOrigin.y);
    const std::size_t stride = static_cast<std::size_t>(windowSize.width) * bytesPerPixel;
    for (const gfx::Rect& given : rects) {
        // The image's bounds are moved into window coordinates first, so all three rectangles
        // share one origin. With the image at (10, 20), the window rectangle from (10, 20) to (30,
        // 40) is read from (0, 0) to (20, 20) of the image.
        const gfx::Rect rect = given.intersected(windowBounds).intersected(imageBounds);
        if (rect.isEmpty())
            continue;
        // In a window 800 wide the stride is 3200 bytes, so a rectangle at left 5, top 2 starts 2
        // * 3200 + 5 * 4 = 6420 bytes into the window's image.
        std::uint8_t* to = m_memory + gathered->offset +
                           static_cast<std::size_t>(rect.top) * stride +
                           static_cast<std::size_t>(rect.left) * bytesPerPixel;
        copyRows(to, stride, image, rect.translated(-imageOrigin.x, -imageOrigin.y));
        gathered->rects.push_back(rect);
    }
}

bool Presenter::hold(xcb_window_t window, gfx::Size windowSize, const gfx::Surface& image,
                     gfx::Point imageOrigin, std::span<const gfx::Rect> rects) {
    if (m_transport != Transport::SharedMemory)
        return false;
    ensureContext(window);
    presentShared(window, windowSize, image, imageOrigin, rects);
    const auto same = [window](const Gathered& g) { return g.window == window; };
    const auto it = std::find_if(m_gathered.begin(), m_gathered.end(), same);
    if (it == m_gathered.end())
        return false;  // shared memory failed just now: sent plainly instead
    // Marks the window's whole image, including rectangles that present() had gathered in it since
    // the last flush.
    it->held = true;
    return true;
}

bool Presenter::holds(xcb_window_t window) const {
    return std::any_of(m_gathered.begin(), m_gathered.end(),
                       [window](const Gathered& g) { return g.held && g.window == window; });
}

// No pixels move; only the list of rectangles is cut down. If (0, 0) to (100, 100) was held and
// `area` is (50, 0) to (200, 100), then (50, 0) to (100, 100) is returned and sent by the next
// flush().
gfx::Region Presenter::release(xcb_window_t window, const gfx::Region& area) {
    const auto it = std::find_if(m_gathered.begin(), m_gathered.end(), [window](const Gathered& g) {
        return g.held && g.window == window;
    });
    if (it == m_gathered.end())
        return {};
    gfx::Region covered;
    covered.unite(it->rects);
    covered.intersect(area);
    // Nothing held lies in `area`, so the image is removed; the window counts as not held from
    // then on, and the empty result says that nothing was covered.
    if (covered.isEmpty()) {
        m_gathered.erase(it);
        return covered;
    }
    it->rects = covered.rects();
    it->held = false;
    return covered;
}

void Presenter::dropHeld() {
    std::erase_if(m_gathered, [](const Gathered& g) { return g.held; });
}

// Queues requests in xcb without waiting for the server. Segment memory is not reusable yet:
// awaitRange() decides that from the fence pushed here.
void Presenter::flush() {
    if (m_gathered.empty())
        return;
    xcb_connection_t* c = m_connection.get();
    // Stays false when all images are held, in which case no fence is sent.
    bool sent = false;
    for (const Gathered& g : m_gathered) {
        if (g.held)
            continue;
        sent = true;
        // Overlapping and touching pieces merge, so a window painted whole in
        // several parts goes as one image.
        gfx::Region painted;
        painted.unite(g.rects);
        const auto width = static_cast<std::uint16_t>(g.size.width);
        const auto height = static_cast<std::uint16_t>(g.size.height);
        for (const gfx::Rect& r : painted.rects()) {
            const auto x = static_cast<std::int16_t>(r.left);
            const auto y = static_cast<std::int16_t>(r.top);
            // The segment holds an image of the whole window, so source and target positions are
            // the same. The 0 after the format asks for no completion event; the fence below does
            // that work.
            xcb_shm_put_image(c, g.window, m_context, width, height, static_cast<std::uint16_t>(x),
                              static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(r.width()),
                              static_cast<std::uint16_t>(r.height()), x, y, m_depth,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_segment,
                              static_cast<std::uint32_t>(g.offset));
        }
    }
    // The reply to this request means every image above was read. The range
    // of what is held stays in the next one's, for the server reads it then.
    if (sent)
        m_inFlight.push_back({m_gatheredBegin, m_head, xcb_get_input_focus(c)});
    // The list keeps its storage for the next turn.
    std::erase_if(m_gathered, [](const Gathered& g) { return !g.held; });
    // Only held images are left here. The next range has to begin at the lowest of their offsets,
    // or a later fence would not protect them once they are released and sent.
    if (!m_gathered.empty()) {
        m_gatheredBegin = std::min_element(m_gathered.begin(), m_gathered.end(),
                                           [](const Gathered& a, const Gathered& b) {
                                               return a.offset < b.offset;
                                           })
                              ->offset;
    }
}

// Held images go too. Their space is not handed back, since m_head stays where it is; requests
// already queued are unaffected.
void Presenter::forget(xcb_window_t window) {
    std::erase_if(m_gathered, [window](const Gathered& g) { return g.window == window; });
}

void Presenter::presentPlain(xcb_window_t window, const gfx::Surface& image, gfx::Point imageOrigin,
                             std::span<const gfx::Rect> rects) {
    // xcb gives the limit in units of four bytes.
    std::size_t maximum =
        static_cast<std::size_t>(xcb_get_maximum_request_length(m_connection.get())) * 4;
    for (const gfx::Rect& rect : rects) {
        std::size_t rowBytes = static_cast<std::size_t>(rect.width()) * bytesPerPixel;
        // With a limit of 262,140 bytes and rows of 3200, (262140 - 24) / 3200 gives 81 rows, so a
        // rectangle 600 high goes as seven bands of 81 and one of 33. At least one row is taken so
        // that the loop moves on. The width divides here, so it must not be zero; unlike
        // presentShared(), this path does no clipping.
        int rowsPerRequest =
            static_cast<int>(std::max<std::size_t>(1, (maximum - putImageHeader) / rowBytes));
        for (int top = rect.top; top < rect.bottom; top += rowsPerRequest) {
            gfx::Rect band{rect.left, top, rect.right, std::min(rect.bottom, top + rowsPerRequest)};
            // One buffer serves all bands: xcb has taken the bytes by the time xcb_put_image()
            // returns.
            m_scratch.resize(rowBytes * band.height());
            copyRows(m_scratch.data(), rowBytes, image,
                     band.translated(-imageOrigin.x, -imageOrigin.y));
            xcb_put_image(
                m_connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, m_context,
                static_cast<std::uint16_t>(band.width()), static_cast<std::uint16_t>(band.height()),
                static_cast<std::int16_t>(band.left), static_cast<std::int16_t>(band.top), 0,
                m_depth, static_cast<std::uint32_t>(m_scratch.size()), m_scratch.data());
        }
    }
}

}  // namespace display::x11
