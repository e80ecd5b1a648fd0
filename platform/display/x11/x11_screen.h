// The screen on an X server: one X top-level per top-level of the window
// system, kept as a mirror of the state the window system pushes. Per window
// it remembers what X was last told, sends only differences, and tells its
// own configure requests apart from moves and resizes made from outside.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/block_pool.h"
#include "platform/base/compact_string.h"
#include "platform/display/screen.h"
#include "platform/display/x11/x11_connection.h"
#include "platform/display/x11/x11_cursors.h"
#include "platform/display/x11/x11_geometry.h"
#include "platform/display/x11/x11_keyboard.h"
#include "platform/display/x11/x11_monitors.h"
#include "platform/display/x11/x11_present.h"
#include "platform/display/x11/x11_properties.h"
#include "platform/display/x11/x11_startup.h"
#include "platform/gfx/geometry.h"

namespace display::x11 {

class X11Screen final : public Screen {
  public:
    // Null with `error` set when the display cannot be opened or has no
    // 24-bit TrueColor visual.
    static std::unique_ptr<X11Screen> open(const std::string& name, std::string& error);
    ~X11Screen() override;

    // Screen
    std::vector<Monitor> monitors() override;
    void update(WindowId window, const WindowState& state) override;
    void setEnabled(WindowId window, bool enabled) override;
    void destroy(WindowId window) override;
    void restack(std::span<const WindowId> bottomToTop, std::size_t unchanged) override;
    void present(WindowId window, const gfx::Surface& image, gfx::Point imageOrigin,
                 std::span<const gfx::Rect> rects) override;
    bool showsPixels(WindowId window) override;
    void setFocus(WindowId window) override;
    void raise(WindowId window) override;
    bool managesMinimized() override { return m_windowManager; }
    void setCursor(Cursor shape) override;
    void grabPointer(WindowId window) override;
    bool beginMoveResize(WindowId window, MoveResize how, gfx::Point position) override;
    void flush() override;
    std::optional<Event> nextEvent(Wait wait) override;
    std::uint32_t now() override;
    int scale() override { return m_scale.factor(); }
    void watchDescriptor(int fd) override { m_watched = fd; }
    std::optional<std::string> accessibilityBusAddress() override;

    // The tests' view into the mirror (tests/support/x11/x11_screen_probe.h).
    friend class X11ScreenProbe;

  private:
    // Where the window stands with X and the window manager.
    enum class Mapping : std::uint8_t { Withdrawn, Mapped, Iconic };

    // A window at rest has no configure awaiting its report and no Expose
    // series being collected: each is a pointer that holds storage only
    // while it has something, so a resting window keeps no block for them
    // (and its destruction frees none).
    class PendingConfigures {
      public:
        using iterator = std::vector<gfx::Rect>::iterator;
        iterator begin() { return m_rects ? m_rects->begin() : iterator(); }
        iterator end() { return m_rects ? m_rects->end() : iterator(); }
        std::size_t size() const { return m_rects ? m_rects->size() : 0; }
        void push_back(const gfx::Rect& rect) {
            if (!m_rects)
                m_rects = std::make_unique<std::vector<gfx::Rect>>();
            m_rects->push_back(rect);
        }
        void erase(iterator first, iterator last) {
            m_rects->erase(first, last);
            if (m_rects->empty())
                clear();
        }
        void erase(iterator at) { erase(at, std::next(at)); }
        void clear() { m_rects.reset(); }

      private:
        std::unique_ptr<std::vector<gfx::Rect>> m_rects;
    };
    class ExposeSeries {
      public:
        void unite(const gfx::Rect& rect) {
            if (!m_region)
                m_region = std::make_unique<gfx::Region>();
            m_region->unite(rect);
        }
        std::span<const gfx::Rect> rects() const {
            if (!m_region)
                return {};
            return m_region->rects();
        }
        void clear() { m_region.reset(); }

      private:
        std::unique_ptr<gfx::Region> m_region;
    };

    // What X was last told of a window's state: the parts of the
    // WindowState that later states are compared with or that events are
    // judged by.
    struct Told {
        gfx::Rect rect;
        gfx::Size minimumSize;
        base::CompactString title;
        std::uint32_t userTime = 0;
        ShowState show = ShowState::Normal;
        WindowType type = WindowType::Normal;
        bool modal = false;
        bool enabled = true;
        bool sizable = false;
        bool minimizeBox = false;
        bool maximizeBox = false;

        void take(const WindowState& state) {
            rect = state.rect;
            minimumSize = state.minimumSize;
            if (std::string_view(title) != state.title)
                title = state.title;
            userTime = state.userTime;
            show = state.show;
            type = state.type;
            modal = state.modal;
            enabled = state.enabled;
            sizable = state.sizable;
            minimizeBox = state.minimizeBox;
            maximizeBox = state.maximizeBox;
        }
    };

    // The members go from the largest to the smallest, leaving little padding.
    static constexpr std::uint32_t noIndex = 0xFFFFFFFF;
    struct Native {
        Told told;  // what X was last told
        std::vector<xcb_atom_t> toldNetState;
        // The rectangle X was last asked for: the normal one while a window
        // manager keeps the window maximised.
        gfx::Rect configured;
        SizeLimits toldLimits;
        gfx::Rect actual;        // the X geometry as last reported
        gfx::Rect actualNative;  // the same in X pixels
        // Where the window's pixel (0, 0) is shown, from the X window's
        // origin, in X pixels: nonzero only while a window manager keeps the
        // window maximised at a rectangle of its own.
        gfx::Point contentOffset;
        // Requested, not yet reported, oldest first.
        PendingConfigures ownConfigures;
        ExposeSeries exposed;  // the Expose series being collected
        WindowId id = 0;
        xcb_window_t xid = 0;
        xcb_window_t toldOwner = 0;  // WM_TRANSIENT_FOR as set
        xcb_window_t parent = 0;     // the root, or a window manager's frame
        std::uint32_t userTime = 0;  // _NET_WM_USER_TIME as set
        // Its index in the stacking the window system asked for last, if any.
        std::uint32_t askedAt = noIndex;
        std::optional<Cursor> cursor;  // as set on the X window
        Mapping mapping = Mapping::Withdrawn;
        // A change of the maximised state asked of the window manager and
        // not yet seen in its _NET_WM_STATE.
        bool netStateAsked = false;
        // False for override-redirect windows (popup menus): no window
        // manager handles them, so every request about them goes to X itself.
        bool managed = true;
        bool mapped = false;           // between MapNotify and UnmapNotify
        bool viewable = false;         // mapped, and so is the frame around it
        bool exposedSinceMap = false;  // an Expose came after the MapNotify
    };

    X11Screen(std::unique_ptr<Connection> connection, xcb_visualid_t visual, std::uint8_t depth);

    Native* find(WindowId window);
    Native* findNative(xcb_window_t xid);
    // Whether pixels painted before the window's first exposure since its
    // map can be held and shown at it.
    bool holdsUntilExposed(const Native& native) const;
    void create(Native& native, const WindowState& state);
    void applyProperties(Native& native, const WindowState& state);
    void applyGeometry(Native& native, const WindowState& state);
    void applyNetState(Native& native, const WindowState& state);
    void applyMapping(Native& native, const WindowState& state);
    void applySizeLimits(Native& native, const WindowState& state, const gfx::Rect& nativeRect);
    // Asks X for `target`, remembering it as a configure of our own.
    void requestGeometry(Native& native, const gfx::Rect& target);
    // Asks the window manager to add or remove _NET_WM_STATE atoms.
    enum class NetStateChange : std::uint32_t { Remove = 0, Add = 1 };
    void askNetState(const Native& native, NetStateChange change,
                     std::span<const xcb_atom_t> atoms);
    // Whether the window manager keeps the window's geometry because it
    // keeps it maximised; X then holds the normal rectangle for the restore.
    bool managerMaximizes(const Native& native, ShowState show) const;
    // The X geometry of a window-system rectangle: its edges that lie on a
    // monitor's edge stay on it at any scale.
    gfx::Rect toNativeGeometry(const gfx::Rect& rect) const;
    // Recomputes contentOffset; a change repaints the whole window.
    void updateContentOffset(Native& native);
    // Follows a maximise or restore done by the window manager, from the
    // window's _NET_WM_STATE as read.
    void followNetState(Native& native, const std::vector<std::uint32_t>& net);
    void setUserTime(Native& native, std::uint32_t time);
    // A pointer position of an event on `native`, in window-system units.
    gfx::Point pointerPosition(const Native& native, std::int16_t rootX, std::int16_t rootY) const;
    // Follows the popped event for a move or resize that waits to be handed
    // to the window manager until the pointer has moved far enough.
    void followMoveResize(const Event& event);
    void sendMoveResize(const Native& native, std::uint32_t direction, gfx::Point position);
    void withdraw(Native& native);
    // Changes of the stacking told other than restack(): a window mapped
    // goes on top, one unmapped leaves it.
    void pushToldStacking(const Native& native);
    void eraseToldStacking(const Native& native);
    // The same for a window that goes, looked for from the top end.
    void forgetStacking(const Native& native);
    void toldStackingChanged(std::size_t index, const Native& native);
    // With no window manager, another client may restack our windows, even
    // a frame over the dialogs it owns: after a restack from outside, the
    // server's stacking is read, and windows put below their owner are
    // raised again over it, as the window system keeps them.
    void checkStackingFromOutside();
    void restoreOwnedAbove(const std::vector<xcb_window_t>& bottomUp);
    // Sends the unmaps and destructions held back since the last flush.
    void sendRetired();
    // Drops everything kept about `native`, whose X window is gone or going.
    void forget(Native& native);
    void applyFocus(Native& native);
    // Sends the start-up "remove" message once, when the window that claimed
    // the launch has been shown (or will never be).
    void finishStartup(WindowId shown);
    bool hasWindowManager() const { return m_windowManager; }
    bool isManaged(const Native& native) const { return m_windowManager && native.managed; }
    // The start-up read of the window manager, for reads sent with others.
    void receiveWindowManager(xcb_get_property_cookie_t check, xcb_get_property_cookie_t supported);
    void followWindowManager(bool running, const std::vector<std::uint32_t>& supported);
    // Reads the window manager or the monitors again after an event said
    // they changed; the answers are taken as they come.
    void rereadWindowManager();
    void rereadMonitors();
    // Runs `finish` once the answers to every request sent so far are in;
    // until then the X events read after this one wait. Decoding an event
    // that needs the server's answer sends the request and leaves the rest
    // to `finish`, so that it never waits for a round trip in the middle of
    // an event, and the events still take effect in their order.
    void whenAnswered(std::function<void()> finish);
    // Runs the finishes whose answers are in, oldest first; false when one
    // is still out and `wait` does not allow waiting for it.
    bool takeAnswers(Wait wait);
    void stamp(xcb_timestamp_t time);
    void queue(Event event);
    // A property change on the leader whose PropertyNotify carries the
    // server's time; sent with the other start-up requests.
    void sendTimeProbe();
    std::uint32_t awaitTimeProbe();

    // Event decoding, in x11_events.cpp.
    void decode(const xcb_generic_event_t& event);
    void onConfigure(const xcb_configure_notify_event_t& event);
    void onProperty(const xcb_property_notify_event_t& event);
    void onClientMessage(const xcb_client_message_event_t& event);
    void onExpose(const xcb_expose_event_t& event);
    void onButton(const xcb_button_press_event_t& event, EventType type);
    void onMotion(const xcb_motion_notify_event_t& event);
    void onKey(const xcb_key_press_event_t& event, EventType type);
    // `sequence`: the last request of ours the server had handled when the
    // focus moved.
    void onFocus(const xcb_focus_in_event_t& event, EventType type, std::uint32_t sequence);
    void onMapNotify(xcb_window_t xid);
    void onVisibility(xcb_window_t xid);
    void becameViewable(Native& native);
    void onUnmapNotify(xcb_window_t xid);
    void onDestroyNotify(xcb_window_t xid);
    void followConfigure(Native& native, gfx::Rect nativeRect);
    // The second half of followConfigure(), once the state is known.
    void takeGeometry(Native& native, const gfx::Rect& rect);
    void followWindowState(Native& native, const std::vector<std::uint32_t>& state,
                           const std::vector<std::uint32_t>& netState);
    unsigned pointerModifiers(std::uint16_t state) const;
    // Waits for the next X event or for the watched descriptor: null with
    // `descriptorReady` set when the descriptor is readable (or broken).
    xcb_generic_event_t* waitBesideWatched(bool& descriptorReady);

    std::unique_ptr<Connection> m_connection;
    Scale m_scale;  // from the server's Xft.dpi, read once at open
    xcb_visualid_t m_visual;
    std::uint8_t m_depth;
    xcb_colormap_t m_colormap = 0;  // 0: the visual is the root's
    std::unique_ptr<Presenter> m_presenter;
    std::unique_ptr<Keyboard> m_keyboard;
    std::unique_ptr<MonitorSource> m_monitorSource;
    ClientIdentity m_identity;

    // Looked up for every window a loop turn pushes: hashed, not a tree,
    // with the nodes of both maps in one pool declared before them.
    base::BlockPool m_nodes;
    base::PooledMap<WindowId, Native> m_windows;
    base::PooledMap<xcb_window_t, WindowId> m_byNative;
    std::vector<WindowId> m_toldStacking;  // bottom first, mapped windows only
    // The stacking asked for last, bottom first, and for each index of it how
    // many of the windows below it are in m_toldStacking: restack() goes over
    // what changed since, not over every window.
    std::vector<WindowId> m_asked;
    std::vector<std::uint32_t> m_toldBelowAsked{0};
    // The lowest index of m_toldStacking, and of m_asked, whose window changed
    // its place or mapping since the last restack().
    std::size_t m_toldChangedFrom = 0;
    std::size_t m_askedChangedFrom = 0;
    bool m_stackingCheckSent = false;  // a read of the server's stacking is out
    // Windows taken off the screen or destroyed during this loop turn, sent
    // with its flush like its pixels. A program that ends meanwhile sends
    // none of them: closing the connection removes all its windows.
    struct Withdrawn {
        xcb_window_t xid;
        bool managed;  // a window manager is told with a synthetic UnmapNotify
    };
    std::vector<Withdrawn> m_withdrawn;
    std::vector<xcb_window_t> m_destroyed;
    std::deque<Event> m_events;
    // Finishes of decoded events waiting for answers, oldest first; each
    // waits for the reply to a GetInputFocus sent after its requests.
    struct Awaited {
        unsigned sequence;
        std::function<void()> finish;
    };
    std::deque<Awaited> m_awaited;
    // When a poll last found the socket empty, and xcb_total_written() then.
    struct Drained {
        std::uint64_t written;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<Drained> m_drained;
    static constexpr std::chrono::microseconds drainedFor{500};
    std::vector<Monitor> m_monitors;
    int m_watched = -1;  // the window system's descriptor, -1: none

    bool m_windowManager = false;
    bool m_windowManagerMoves = false;      // it supports _NET_WM_MOVERESIZE
    bool m_windowManagerActivates = false;  // it supports _NET_ACTIVE_WINDOW
    bool m_windowManagerMaximizes = false;  // it supports _NET_WM_STATE_MAXIMIZED_*
    WindowId m_focusWanted = 0;             // applied when that window is mapped
    WindowId m_focus = 0;                   // where the X input focus is
    // The sequence number of a request sent with the last setFocus(): focus
    // events from before the server handled it are not reported.
    std::uint32_t m_focusRequest = 0;
    WindowId m_grab = 0;
    // The window of the pointer event handled last: where setCursor applies.
    WindowId m_pointerWindow = 0;
    std::unique_ptr<Cursors> m_cursors;
    // A caption or border drag for the window manager, sent once the pointer
    // has left the drag rectangle with the button held; a release first
    // leaves a click.
    struct MoveResizeRequest {
        WindowId window = 0;
        MoveResize how = MoveResize::Move;
        gfx::Point start;
        bool sent = false;
    };
    std::optional<MoveResizeRequest> m_moveResize;
    bool m_leftButtonDown = false;  // as of the events handed out
    // A window on screen has been presented: from then on an idle moment
    // may load the keymap.
    bool m_painted = false;
    // The server time of the last button or key event, for activation requests.
    xcb_timestamp_t m_inputTime = 0;

    // The launch this process was started for, until its "remove" is sent;
    // the first top-level created claims it.
    std::optional<StartupId> m_startup;
    WindowId m_startupWindow = 0;
    xcb_timestamp_t m_startupTime = 0;

    // The server's clock, extrapolated from the last timestamp seen.
    xcb_timestamp_t m_serverTime = 0;
    std::chrono::steady_clock::time_point m_serverTimeSeen;
};

}  // namespace display::x11
