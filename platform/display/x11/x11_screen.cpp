// Pushing the window system's state to X: creation, properties, geometry,
// show states, stacking, focus, grabs and pixels.
#include "platform/display/x11/x11_screen.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/display/x11/x11_geometry.h"

namespace display::x11 {

namespace {

constexpr std::uint32_t iconicState = 3;
constexpr std::size_t ownConfigureLimit = 16;
// The source "a normal application" of requests to the window manager.
constexpr std::uint32_t sourceApplication = 1;
// _NET_WM_MOVERESIZE's direction that ends a move or resize begun.
constexpr std::uint32_t moveResizeCancel = 11;
// The classic drag rectangle is 4 units wide and high around the press: a
// press and release inside it is a click, not a drag.
constexpr int dragHalfWidth = 2;

constexpr std::uint32_t windowEvents =
    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_BUTTON_PRESS |
    XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS |
    XCB_EVENT_MASK_KEY_RELEASE;

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// A 24-bit TrueColor visual with 8-bit channels in 0x00RRGGBB order, stored
// at 32 bits per pixel: the layout of gfx::Surface.
std::optional<xcb_visualid_t> findVisual(const xcb_setup_t& setup, const xcb_screen_t& screen) {
    bool fourBytes = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(&setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == 24 && it.data->bits_per_pixel == 32)
            fourBytes = true;
    if (!fourBytes)
        return std::nullopt;
    std::optional<xcb_visualid_t> found;
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem;
         xcb_depth_next(&depths)) {
        if (depths.data->depth != 24)
            continue;
        for (auto it = xcb_depth_visuals_iterator(depths.data); it.rem; xcb_visualtype_next(&it)) {
            const xcb_visualtype_t& visual = *it.data;
            if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR || visual.red_mask != 0xFF0000 ||
                visual.green_mask != 0x00FF00 || visual.blue_mask != 0x0000FF)
                continue;
            if (visual.visual_id == screen.root_visual)
                return visual.visual_id;
            if (!found)
                found = visual.visual_id;
        }
    }
    return found;
}

std::uint32_t moveResizeDirection(MoveResize how) {
    switch (how) {
        case MoveResize::SizeTopLeft:
            return 0;
        case MoveResize::SizeTop:
            return 1;
        case MoveResize::SizeTopRight:
            return 2;
        case MoveResize::SizeRight:
            return 3;
        case MoveResize::SizeBottomRight:
            return 4;
        case MoveResize::SizeBottom:
            return 5;
        case MoveResize::SizeBottomLeft:
            return 6;
        case MoveResize::SizeLeft:
            return 7;
        case MoveResize::Move:
            return 8;
    }
    return 8;
}

// Where a window goes when restored; a state that names none restores to
// where it is.
gfx::Rect restoreRectOf(const WindowState& state) {
    return state.restoreRect.isEmpty() ? state.rect : state.restoreRect;
}

}  // namespace

std::unique_ptr<X11Screen> X11Screen::open(const std::string& name, std::string& error) {
    // The extensions' data comes with the atoms and the resource database in
    // the first round trip.
    xcb_extension_t* const extensions[] = {&xcb_shm_id, &xcb_randr_id, Keyboard::extension()};
    std::unique_ptr<Connection> connection = Connection::open(name, error, extensions);
    if (!connection)
        return nullptr;
    std::optional<xcb_visualid_t> visual =
        findVisual(*xcb_get_setup(connection->get()), connection->screen());
    if (!visual) {
        error =
            "tamsery: display '" + connection->displayName() + "' has no 24-bit TrueColor visual";
        return nullptr;
    }
    return std::unique_ptr<X11Screen>(new X11Screen(std::move(connection), *visual, 24));
}

X11Screen::X11Screen(std::unique_ptr<Connection> connection, xcb_visualid_t visual,
                     std::uint8_t depth)
    : m_connection(std::move(connection)),
      m_scale(readScale(*m_connection)),
      m_visual(visual),
      m_depth(depth),
      m_windows(m_nodes),
      m_byNative(m_nodes) {
    xcb_connection_t* c = m_connection->get();
    xcb_window_t root = m_connection->root();
    if (m_visual != m_connection->screen().root_visual) {
        m_colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, m_colormap, root, m_visual);
    }
    m_presenter = std::make_unique<Presenter>(*m_connection, m_depth);
    m_keyboard = std::make_unique<Keyboard>(c);
    m_monitorSource = std::make_unique<MonitorSource>(*m_connection, m_scale);

    std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootEvents);

    // The client leader: an unmapped window that groups our top-levels and
    // receives the property change that reads the server's clock.
    m_identity.leader = xcb_generate_id(c);
    std::uint32_t leaderValues[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_identity.leader, root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, leaderValues);
    m_identity.machine = hostName();
    m_identity.pid = static_cast<std::uint32_t>(getpid());
    m_identity.icon = defaultIconProperty(m_scale.factor());
    m_startup = takeStartupId();
    if (m_startup)
        m_startupTime = m_startup->time;

    // Everything else start-up reads goes out at once: one round trip, one
    // more under a window manager. The shared segment's attach goes first,
    // so its answer is in by then.
    m_presenter->prepare();
    const Atoms& atoms = m_connection->atoms();
    const xcb_get_property_cookie_t check =
        m_connection->requestCardinals(root, atoms._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW);
    const xcb_get_property_cookie_t supported =
        m_connection->requestCardinals(root, atoms._NET_SUPPORTED, XCB_ATOM_ATOM);
    const MonitorSource::Request monitors = m_monitorSource->request();
    sendTimeProbe();
    receiveWindowManager(check, supported);
    m_monitors = m_monitorSource->receive(monitors);
    stamp(awaitTimeProbe());
}

X11Screen::~X11Screen() {
    // The windows, the leader and the colormap go with the connection; what
    // was held back for the end of the turn is not sent at all.
    m_presenter.reset();
    xcb_flush(m_connection->get());  // a connection already lost is no error here
}

void X11Screen::sendTimeProbe() {
    xcb_change_property(m_connection->get(), XCB_PROP_MODE_APPEND, m_identity.leader,
                        m_connection->atoms().TAMSERY_TIME_PROBE, XCB_ATOM_STRING, 8, 0, nullptr);
}

std::uint32_t X11Screen::awaitTimeProbe() {
    xcb_connection_t* c = m_connection->get();
    m_connection->flush();
    for (;;) {
        xcb_generic_event_t* event = xcb_wait_for_event(c);
        if (!event)
            m_connection->lost();
        const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
        bool probe = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                     property.window == m_identity.leader;
        xcb_timestamp_t time = property.time;
        if (!probe)
            decode(*event);
        std::free(event);
        if (probe)
            return time;
    }
}

void X11Screen::stamp(xcb_timestamp_t time) {
    if (time == XCB_CURRENT_TIME)
        return;
    m_serverTime = time;
    m_serverTimeSeen = std::chrono::steady_clock::now();
}

std::uint32_t X11Screen::now() {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_serverTimeSeen);
    return m_serverTime + static_cast<std::uint32_t>(elapsed.count());
}

void X11Screen::receiveWindowManager(xcb_get_property_cookie_t checkCookie,
                                     xcb_get_property_cookie_t supportedCookie) {
    const Atoms& atoms = m_connection->atoms();
    std::vector<std::uint32_t> check = m_connection->receiveCardinals(checkCookie, XCB_ATOM_WINDOW);
    std::vector<std::uint32_t> supported =
        m_connection->receiveCardinals(supportedCookie, XCB_ATOM_ATOM);
    // The check window names itself while its window manager runs; a stale
    // one left behind by a window manager that died does not.
    followWindowManager(
        !check.empty() && m_connection->readCardinals(check[0], atoms._NET_SUPPORTING_WM_CHECK,
                                                      XCB_ATOM_WINDOW) == check,
        supported);
}

void X11Screen::rereadWindowManager() {
    const Atoms& atoms = m_connection->atoms();
    xcb_window_t root = m_connection->root();
    const xcb_get_property_cookie_t checkCookie =
        m_connection->requestCardinals(root, atoms._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW);
    const xcb_get_property_cookie_t supportedCookie =
        m_connection->requestCardinals(root, atoms._NET_SUPPORTED, XCB_ATOM_ATOM);
    whenAnswered([this, checkCookie, supportedCookie] {
        std::vector<std::uint32_t> check =
            m_connection->receiveCardinals(checkCookie, XCB_ATOM_WINDOW);
        std::vector<std::uint32_t> supported =
            m_connection->receiveCardinals(supportedCookie, XCB_ATOM_ATOM);
        if (check.empty()) {
            followWindowManager(false, supported);
            return;
        }
        // The check window's own property is the second question.
        const xcb_get_property_cookie_t own = m_connection->requestCardinals(
            check[0], m_connection->atoms()._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW);
        whenAnswered([this, own, check = std::move(check), supported = std::move(supported)] {
            followWindowManager(m_connection->receiveCardinals(own, XCB_ATOM_WINDOW) == check,
                                supported);
        });
    });
}

void X11Screen::followWindowManager(bool running, const std::vector<std::uint32_t>& supported) {
    const Atoms& atoms = m_connection->atoms();
    m_windowManager = running;
    m_windowManagerMoves = false;
    m_windowManagerActivates = false;
    m_windowManagerMaximizes = false;
    if (!m_windowManager)
        return;
    auto supports = [&](xcb_atom_t atom) {
        return std::find(supported.begin(), supported.end(), atom) != supported.end();
    };
    m_windowManagerMoves = supports(atoms._NET_WM_MOVERESIZE);
    m_windowManagerActivates = supports(atoms._NET_ACTIVE_WINDOW);
    m_windowManagerMaximizes = supports(atoms._NET_WM_STATE_MAXIMIZED_VERT) &&
                               supports(atoms._NET_WM_STATE_MAXIMIZED_HORZ);
}

void X11Screen::rereadMonitors() {
    const MonitorSource::Request request = m_monitorSource->request();
    whenAnswered([this, request] {
        std::vector<Monitor> monitors = m_monitorSource->receive(request);
        if (monitors == m_monitors)
            return;
        m_monitors = std::move(monitors);
        Event changed;
        changed.type = EventType::MonitorsChanged;
        queue(changed);
    });
}

void X11Screen::whenAnswered(std::function<void()> finish) {
    // Replies come in the order of their requests: once this one is in, so
    // are those of every request sent before it.
    const xcb_get_input_focus_cookie_t marker = xcb_get_input_focus(m_connection->get());
    m_awaited.push_back({marker.sequence, std::move(finish)});
}

bool X11Screen::takeAnswers(Wait wait) {
    xcb_connection_t* c = m_connection->get();
    while (!m_awaited.empty()) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (wait == Wait::Block)
            reply = xcb_wait_for_reply(c, m_awaited.front().sequence, &error);
        else if (!xcb_poll_for_reply(c, m_awaited.front().sequence, &reply, &error))
            return false;
        std::free(error);
        if (!reply)
            m_connection->lost();  // GetInputFocus cannot fail
        std::free(reply);
        std::function<void()> finish = std::move(m_awaited.front().finish);
        m_awaited.pop_front();
        // A finish that asks again goes before the finishes that follow it.
        std::deque<Awaited> later = std::exchange(m_awaited, {});
        finish();
        m_awaited.insert(m_awaited.end(), std::make_move_iterator(later.begin()),
                         std::make_move_iterator(later.end()));
        m_connection->flush();
    }
    return true;
}

std::vector<Monitor> X11Screen::monitors() {
    return m_monitors;
}

X11Screen::Native* X11Screen::find(WindowId window) {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}

X11Screen::Native* X11Screen::findNative(xcb_window_t xid) {
    auto it = m_byNative.find(xid);
    return it == m_byNative.end() ? nullptr : find(it->second);
}

void X11Screen::queue(Event event) {
    m_events.push_back(event);
}

void X11Screen::update(WindowId window, const WindowState& state) {
    Native* native = find(window);
    if (!native) {
        if (!state.visible)
            return;  // created when first shown
        native = &m_windows[window];
        native->id = window;
        create(*native, state);
    }
    applyProperties(*native, state);
    // The state goes first: a window manager asked to maximise keeps the
    // geometry it has as the one to restore.
    applyNetState(*native, state);
    applyGeometry(*native, state);
    applyMapping(*native, state);
    native->told.take(state);
    updateContentOffset(*native);
}

void X11Screen::setEnabled(WindowId window, bool enabled) {
    // X holds nothing of it: the input hint stays true and a focus that
    // reaches a disabled window is handed on (see the focus events). A
    // window not created yet gets it with the update that creates it.
    if (Native* native = find(window))
        native->told.enabled = enabled;
}

bool X11Screen::managerMaximizes(const Native& native, ShowState show) const {
    if (!isManaged(native) || !m_windowManagerMaximizes)
        return false;
    if (show == ShowState::Maximized)
        return true;
    // An iconified window keeps the maximised state the manager holds.
    const xcb_atom_t maximized = m_connection->atoms()._NET_WM_STATE_MAXIMIZED_VERT;
    return show == ShowState::Minimized &&
           std::find(native.toldNetState.begin(), native.toldNetState.end(), maximized) !=
               native.toldNetState.end();
}

gfx::Rect X11Screen::toNativeGeometry(const gfx::Rect& rect) const {
    const gfx::Rect native = m_scale.toNative(rect);
    const std::vector<Monitor>& pixels = m_monitorSource->nativeMonitors();
    if (m_scale.factor() == 1 || pixels.size() != m_monitors.size())
        return native;
    // A monitor's far edges need not be multiples of the scale: a window
    // that ends on one is moved the remaining pixels towards it.
    auto gapTo = [&](int unitEdge, int pixelEdge, int edge, int nativeEdge) {
        const int gap = pixelEdge - nativeEdge;
        return edge == unitEdge && gap > 0 && gap < m_scale.factor() ? gap : 0;
    };
    int dx = 0;
    int dy = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Monitor& units = m_monitors[i];
        for (const auto& [area, pixelArea] : {std::pair{units.workArea, pixels[i].workArea},
                                              std::pair{units.bounds, pixels[i].bounds}}) {
            dx = dx ? dx : gapTo(area.right, pixelArea.right, rect.right, native.right);
            dy = dy ? dy : gapTo(area.bottom, pixelArea.bottom, rect.bottom, native.bottom);
        }
    }
    return native.translated(dx, dy);
}

void X11Screen::updateContentOffset(Native& native) {
    gfx::Point offset;
    if (managerMaximizes(native, native.told.show) && native.told.show == ShowState::Maximized) {
        const gfx::Point origin = m_scale.toNative(native.told.rect.origin());
        offset = {native.actualNative.left - origin.x, native.actualNative.top - origin.y};
    }
    if (offset == native.contentOffset)
        return;
    native.contentOffset = offset;
    if (native.mapping != Mapping::Mapped)
        return;
    // What the X window shows moved: all of it again.
    Event exposed;
    exposed.type = EventType::Exposed;
    exposed.window = native.id;
    exposed.rect = gfx::Rect::fromSize({0, 0}, native.told.rect.size());
    queue(exposed);
}

void X11Screen::create(Native& native, const WindowState& state) {
    xcb_connection_t* c = m_connection->get();
    native.xid = xcb_generate_id(c);
    native.parent = m_connection->root();
    native.managed = state.type != WindowType::PopupMenu;
    native.configured = managerMaximizes(native, state.show) ? restoreRectOf(state) : state.rect;
    const gfx::Rect rect = toNativeGeometry(native.configured);
    // The face colour shows until the first paint arrives. Values go in the
    // order of their mask bits.
    std::vector<std::uint32_t> values{0xC0C0C0, 0, XCB_GRAVITY_NORTH_WEST};
    std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY;
    if (!native.managed) {
        mask |= XCB_CW_OVERRIDE_REDIRECT;
        values.push_back(1);
    }
    mask |= XCB_CW_EVENT_MASK;
    values.push_back(windowEvents);
    if (m_colormap) {
        mask |= XCB_CW_COLORMAP;
        values.push_back(m_colormap);
    }
    xcb_create_window(c, m_depth, native.xid, m_connection->root(),
                      static_cast<std::int16_t>(rect.left), static_cast<std::int16_t>(rect.top),
                      static_cast<std::uint16_t>(std::max(1, rect.width())),
                      static_cast<std::uint16_t>(std::max(1, rect.height())), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, m_visual, mask, values.data());
    m_byNative[native.xid] = native.id;
    native.actual = native.configured;
    native.actualNative = rect;

    setFixedProperties(*m_connection, native.xid, m_identity);
    setTitle(*m_connection, native.xid, state.title);
    setWindowType(*m_connection, native.xid, state.type);
    if (carriesIcon(state.type)) {
        setIconName(*m_connection, native.xid, state.title);
        setIcon(*m_connection, native.xid, m_identity);
    }
    setMotifHints(*m_connection, native.xid, state);
    const Atoms& atoms = m_connection->atoms();
    // A window opened by no input (the frame at start-up) takes the time of
    // the launch that asked for it, if known; without one it has no user time.
    std::uint32_t userTime = state.userTime;
    if (m_startup && !m_startupWindow) {
        m_startupWindow = native.id;
        m_connection->setString(native.xid, atoms._NET_STARTUP_ID, atoms.UTF8_STRING,
                                m_startup->id);
        if (!userTime)
            userTime = m_startupTime;
    }
    if (userTime)
        m_connection->setCardinals(native.xid, atoms._NET_WM_USER_TIME, XCB_ATOM_CARDINAL,
                                   {&userTime, 1});
    native.userTime = userTime;
    // What X now holds; the rest (owner, mapping, state atoms) follows as
    // differences.
    native.told.take(state);
    native.told.show = ShowState::Normal;
    native.told.modal = false;
}

void X11Screen::applyProperties(Native& native, const WindowState& state) {
    const Told& told = native.told;
    const bool titleChanged = state.title != std::string_view(told.title);
    if (titleChanged)
        setTitle(*m_connection, native.xid, state.title);
    if (state.type != told.type)
        setWindowType(*m_connection, native.xid, state.type);
    const bool icon = carriesIcon(state.type);
    if (icon != carriesIcon(told.type)) {
        if (icon) {
            setIconName(*m_connection, native.xid, state.title);
            setIcon(*m_connection, native.xid, m_identity);
        } else {
            deleteIcon(*m_connection, native.xid);
        }
    } else if (icon && titleChanged) {
        setIconName(*m_connection, native.xid, state.title);
    }
    if (state.sizable != told.sizable || state.minimizeBox != told.minimizeBox ||
        state.maximizeBox != told.maximizeBox)
        setMotifHints(*m_connection, native.xid, state);
    if (state.userTime && state.userTime != told.userTime)
        setUserTime(native, state.userTime);
    Native* owner = state.owner ? find(state.owner) : nullptr;
    xcb_window_t ownerXid = owner ? owner->xid : 0;
    if (ownerXid != native.toldOwner) {
        setTransientFor(*m_connection, native.xid, ownerXid);
        native.toldOwner = ownerXid;
    }
}

void X11Screen::setUserTime(Native& native, std::uint32_t time) {
    if (!time || time == native.userTime)
        return;
    native.userTime = time;
    m_connection->setCardinals(native.xid, m_connection->atoms()._NET_WM_USER_TIME,
                               XCB_ATOM_CARDINAL, {&time, 1});
}

void X11Screen::applyGeometry(Native& native, const WindowState& state) {
    const bool keptByManager = managerMaximizes(native, state.show);
    // A maximised window's geometry is the window manager's.
    if (keptByManager && native.mapping != Mapping::Withdrawn)
        return;
    const gfx::Rect target = keptByManager ? restoreRectOf(state) : state.rect;
    if (managerMaximizes(native, native.told.show) && native.netStateAsked) {
        // Being restored: the manager brings back the geometry it kept,
        // which the window then takes. Asked now, a request could meet the
        // manager part way through its restore.
        applySizeLimits(native, state, toNativeGeometry(target));
        return;
    }
    if (target == native.configured)
        return;
    // Before the request: a window manager holds it to the limits.
    applySizeLimits(native, state, toNativeGeometry(target));
    requestGeometry(native, target);
}

void X11Screen::requestGeometry(Native& native, const gfx::Rect& target) {
    const gfx::Rect rect = toNativeGeometry(target);
    std::array<std::uint32_t, 4> values{static_cast<std::uint32_t>(rect.left),
                                        static_cast<std::uint32_t>(rect.top),
                                        static_cast<std::uint32_t>(std::max(1, rect.width())),
                                        static_cast<std::uint32_t>(std::max(1, rect.height()))};
    xcb_configure_window(m_connection->get(), native.xid,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values.data());
    native.configured = target;
    native.ownConfigures.push_back(target);
    if (native.ownConfigures.size() > ownConfigureLimit)
        native.ownConfigures.erase(native.ownConfigures.begin());
}

void X11Screen::applySizeLimits(Native& native, const WindowState& state,
                                const gfx::Rect& nativeRect) {
    const SizeLimits limits = sizeLimits(state, nativeRect, m_scale.factor());
    if (limits == native.toldLimits)
        return;
    native.toldLimits = limits;
    // A withdrawn window gets its hints when it is mapped.
    if (native.mapping != Mapping::Withdrawn)
        setNormalHints(*m_connection, native.xid, nativeRect, limits);
}

void X11Screen::askNetState(const Native& native, NetStateChange change,
                            std::span<const xcb_atom_t> atoms) {
    // Two atoms a message: a manager takes the two directions of a
    // maximise as one only when they come together.
    for (std::size_t i = 0; i < atoms.size(); i += 2) {
        std::array<std::uint32_t, 4> data{static_cast<std::uint32_t>(change), atoms[i],
                                          i + 1 < atoms.size() ? atoms[i + 1] : 0,
                                          sourceApplication};
        m_connection->sendToRoot(native.xid, m_connection->atoms()._NET_WM_STATE, data);
    }
}

void X11Screen::applyNetState(Native& native, const WindowState& state) {
    const Atoms& atoms = m_connection->atoms();
    const bool maximized =
        state.show == ShowState::Maximized ||
        (state.show == ShowState::Minimized && managerMaximizes(native, ShowState::Minimized));
    std::vector<xcb_atom_t> wanted =
        netStateAtoms(atoms, state.modal, maximized ? Maximized::Yes : Maximized::No);
    if (wanted == native.toldNetState)
        return;
    if (native.mapping != Mapping::Withdrawn && isManaged(native)) {
        // A managed window's state belongs to the window manager: ask it.
        auto send = [&](NetStateChange change, const std::vector<xcb_atom_t>& from,
                        const std::vector<xcb_atom_t>& without) {
            std::vector<xcb_atom_t> changed;
            for (xcb_atom_t atom : from)
                if (std::find(without.begin(), without.end(), atom) == without.end())
                    changed.push_back(atom);
            askNetState(native, change, changed);
        };
        send(NetStateChange::Remove, native.toldNetState, wanted);
        send(NetStateChange::Add, wanted, native.toldNetState);
        // Until the manager's own _NET_WM_STATE shows it, what it says there
        // is older than the request.
        const xcb_atom_t vertical = atoms._NET_WM_STATE_MAXIMIZED_VERT;
        auto has = [&](const std::vector<xcb_atom_t>& list) {
            return std::find(list.begin(), list.end(), vertical) != list.end();
        };
        if (m_windowManagerMaximizes && has(wanted) != has(native.toldNetState))
            native.netStateAsked = true;
    } else if (native.mapping != Mapping::Withdrawn) {
        m_connection->setCardinals(native.xid, atoms._NET_WM_STATE, XCB_ATOM_ATOM, wanted);
    }
    // A withdrawn window gets its state written when it is mapped.
    native.toldNetState = std::move(wanted);
}

void X11Screen::applyMapping(Native& native, const WindowState& state) {
    // Without a window manager a minimised window shows where it is: the
    // window system draws it as an iconic title bar.
    const bool iconify = state.show == ShowState::Minimized && hasWindowManager();
    Mapping wanted = !state.visible ? Mapping::Withdrawn
                     : iconify      ? Mapping::Iconic
                                    : Mapping::Mapped;
    if (wanted == native.mapping)
        return;
    xcb_connection_t* c = m_connection->get();
    bool managed = isManaged(native);
    Mapping from = native.mapping;
    native.mapping = wanted;
    // Pixels held for a window X has not shown yet are painted anew when it
    // is shown again.
    if (from == Mapping::Mapped)
        m_presenter->release(native.xid, gfx::Region{});
    if (wanted == Mapping::Withdrawn) {
        withdraw(native);
        return;
    }
    if (from == Mapping::Withdrawn) {
        // An unmap still held back would come after this map.
        if (std::any_of(m_withdrawn.begin(), m_withdrawn.end(),
                        [&](const Withdrawn& w) { return w.xid == native.xid; }))
            sendRetired();
        const gfx::Rect rect = toNativeGeometry(native.configured);
        native.toldLimits = sizeLimits(state, rect, m_scale.factor());
        setNormalHints(*m_connection, native.xid, rect, native.toldLimits);
        setWmHints(*m_connection, native.xid,
                   wanted == Mapping::Iconic ? InitialState::Iconic : InitialState::Normal,
                   m_identity.leader);
        m_connection->setCardinals(native.xid, m_connection->atoms()._NET_WM_STATE, XCB_ATOM_ATOM,
                                   native.toldNetState);
        // An unmanaged window nobody would iconify stays unmapped.
        if (wanted == Mapping::Mapped || managed) {
            xcb_map_window(c, native.xid);
            if (!native.managed) {
                // Above everything, window managers' frames included.
                std::uint32_t above = XCB_STACK_MODE_ABOVE;
                xcb_configure_window(c, native.xid, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            }
            if (wanted == Mapping::Mapped)
                pushToldStacking(native);  // a new mapping goes on top
            // Sent now, so that the window manager (or the server) maps it
            // while the rest of the turn is painted.
            m_connection->flush();
        } else {
            finishStartup(native.id);
        }
        return;
    }
    if (wanted == Mapping::Iconic) {
        if (managed) {
            std::uint32_t iconic = iconicState;
            m_connection->sendToRoot(native.xid, m_connection->atoms().WM_CHANGE_STATE,
                                     {&iconic, 1});
        } else {
            xcb_unmap_window(c, native.xid);
        }
        eraseToldStacking(native);
        return;
    }
    // Iconic to mapped: mapping it again is how ICCCM de-iconifies.
    xcb_map_window(c, native.xid);
    pushToldStacking(native);
}

void X11Screen::toldStackingChanged(std::size_t index, const Native& native) {
    m_toldChangedFrom = std::min(m_toldChangedFrom, index);
    m_askedChangedFrom = std::min<std::size_t>(m_askedChangedFrom, native.askedAt);
}

void X11Screen::pushToldStacking(const Native& native) {
    toldStackingChanged(m_toldStacking.size(), native);
    m_toldStacking.push_back(native.id);
}

void X11Screen::eraseToldStacking(const Native& native) {
    const auto it = std::find(m_toldStacking.begin(), m_toldStacking.end(), native.id);
    toldStackingChanged(static_cast<std::size_t>(it - m_toldStacking.begin()), native);
    m_toldStacking.erase(std::remove(it, m_toldStacking.end(), native.id), m_toldStacking.end());
}

void X11Screen::forgetStacking(const Native& native) {
    // Windows usually go from the top down (owned ones before their owner), so
    // look from the top end of the bottom-first list: closing with thousands
    // of windows then finds each one at once.
    if (const auto it = std::find(m_toldStacking.rbegin(), m_toldStacking.rend(), native.id);
        it != m_toldStacking.rend()) {
        const auto index = static_cast<std::size_t>(m_toldStacking.rend() - it) - 1;
        toldStackingChanged(index, native);
        m_toldStacking.erase(std::next(it).base());
    }
}

void X11Screen::withdraw(Native& native) {
    m_withdrawn.push_back({native.xid, isManaged(native)});
    forgetStacking(native);
    native.netStateAsked = false;
    if (m_focusWanted == native.id)
        m_focusWanted = 0;
}

void X11Screen::sendRetired() {
    xcb_connection_t* c = m_connection->get();
    for (const Withdrawn& window : m_withdrawn) {
        xcb_unmap_window(c, window.xid);
        if (window.managed) {
            // ICCCM: a synthetic UnmapNotify also withdraws an iconic window.
            xcb_unmap_notify_event_t notify{};
            notify.response_type = XCB_UNMAP_NOTIFY;
            notify.event = m_connection->root();
            notify.window = window.xid;
            xcb_send_event(
                c, 0, m_connection->root(),
                XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                reinterpret_cast<const char*>(&notify));
        }
    }
    m_withdrawn.clear();
    for (xcb_window_t xid : m_destroyed)
        xcb_destroy_window(c, xid);
    m_destroyed.clear();
}

void X11Screen::destroy(WindowId window) {
    Native* native = find(window);
    if (!native)
        return;
    if (m_grab == window) {
        xcb_ungrab_pointer(m_connection->get(), XCB_CURRENT_TIME);
        m_grab = 0;
    }
    m_destroyed.push_back(native->xid);
    forget(*native);
}

void X11Screen::forget(Native& native) {
    const WindowId window = native.id;
    if (m_grab == window)
        m_grab = 0;
    // An unmap held back is moot once the window goes, and an error for a
    // window destroyed from outside.
    std::erase_if(m_withdrawn, [&](const Withdrawn& held) { return held.xid == native.xid; });
    finishStartup(window);
    m_presenter->forget(native.xid);
    // Only mapped windows are in the stacking told.
    if (native.mapping == Mapping::Mapped)
        forgetStacking(native);
    if (m_focusWanted == window)
        m_focusWanted = 0;
    if (m_focus == window)
        m_focus = 0;
    if (m_pointerWindow == window)
        m_pointerWindow = 0;
    if (m_moveResize && m_moveResize->window == window)
        m_moveResize.reset();
    m_byNative.erase(native.xid);
    m_windows.erase(window);
}

void X11Screen::restack(std::span<const WindowId> bottomToTop, std::size_t unchanged) {
    // The windows below the first that changed since the last call, in the
    // list asked for or in what X was told, keep their places in both: only
    // the mapped windows above them are gathered again (only mapped windows
    // are in m_toldStacking), so a window opened over many others costs no
    // walk of them.
    const std::size_t same = std::min({unchanged, m_asked.size(), m_askedChangedFrom});
    const std::size_t toldKept =
        std::min<std::size_t>({m_toldBelowAsked[same], m_toldChangedFrom, m_toldStacking.size()});
    // The lowest index of the list whose windows below are those kept.
    const std::size_t from = static_cast<std::size_t>(
        std::lower_bound(m_toldBelowAsked.begin(),
                         m_toldBelowAsked.begin() + static_cast<std::ptrdiff_t>(same) + 1,
                         static_cast<std::uint32_t>(toldKept)) -
        m_toldBelowAsked.begin());
    m_asked.resize(from);
    m_toldBelowAsked.resize(from + 1);
    std::vector<WindowId> above;
    for (std::size_t i = from; i < bottomToTop.size(); ++i) {
        const WindowId id = bottomToTop[i];
        m_asked.push_back(id);
        if (Native* native = find(id)) {
            native->askedAt = static_cast<std::uint32_t>(i);
            if (native->mapping == Mapping::Mapped)
                above.push_back(id);
        }
        m_toldBelowAsked.push_back(static_cast<std::uint32_t>(toldKept + above.size()));
    }
    m_toldChangedFrom = m_toldStacking.size();
    m_askedChangedFrom = m_asked.size();
    // Keep the bottom run X already has, and raise the rest in order.
    std::size_t keep = 0;
    while (keep < above.size() && toldKept + keep < m_toldStacking.size() &&
           above[keep] == m_toldStacking[toldKept + keep])
        ++keep;
    if (keep == above.size() && toldKept + keep == m_toldStacking.size())
        return;
    for (std::size_t i = keep; i < above.size(); ++i) {
        std::uint32_t stackAbove = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_connection->get(), find(above[i])->xid, XCB_CONFIG_WINDOW_STACK_MODE,
                             &stackAbove);
    }
    m_toldStacking.resize(toldKept);
    m_toldStacking.insert(m_toldStacking.end(), above.begin(), above.end());
    m_toldChangedFrom = m_toldStacking.size();
}

void X11Screen::present(WindowId window, const gfx::Surface& image, gfx::Point imageOrigin,
                        std::span<const gfx::Rect> rects) {
    Native* native = find(window);
    if (!native || native->mapping != Mapping::Mapped)
        return;  // hidden windows keep no pixels; Expose asks again on mapping
    const gfx::Rect windowBounds = gfx::Rect::fromSize({0, 0}, native->told.rect.size());
    // The image is in X pixels already (the screen's scale of them to a unit).
    const gfx::Rect imageBounds =
        m_scale.fromNative(image.bounds()).translated(imageOrigin.x, imageOrigin.y);
    // A window manager's maximised geometry shows the window's pixels from
    // the offset on; otherwise the X window has the size asked for.
    const gfx::Point offset = native->contentOffset;
    const bool shifted = offset != gfx::Point{};
    const gfx::Rect xBounds = gfx::Rect::fromSize(
        {0, 0}, shifted ? native->actualNative.size() : m_scale.toNative(windowBounds).size());
    std::vector<gfx::Rect> clipped;
    for (const gfx::Rect& rect : rects) {
        const gfx::Rect part =
            m_scale.toNative(rect.intersected(windowBounds).intersected(imageBounds))
                .translated(-offset.x, -offset.y)
                .intersected(xBounds);
        if (!part.isEmpty())
            clipped.push_back(part);
    }
    const gfx::Point origin = m_scale.toNative(imageOrigin);
    if (!native->exposedSinceMap) {
        // Held until its exposure, which then shows it at once.
        m_presenter->hold(native->xid, xBounds.size(), image,
                          {origin.x - offset.x, origin.y - offset.y}, clipped);
        return;
    }
    m_presenter->present(native->xid, xBounds.size(), image,
                         {origin.x - offset.x, origin.y - offset.y}, clipped);
    m_painted = m_painted || native->viewable;
}

bool X11Screen::holdsUntilExposed(const Native& native) const {
    // Held pixels are in the window's own coordinates, which are X's only at
    // scale 1 and with no offset of a window manager's.
    return m_presenter->transport() == Transport::SharedMemory && m_scale.factor() == 1 &&
           native.contentOffset == gfx::Point{};
}

bool X11Screen::showsPixels(WindowId window) {
    // Until MapNotify the window is not viewable and X drops what it is sent,
    // and the Expose that follows the map asks for every visible pixel. What
    // is painted before is held and shown at that Expose, which then asks for
    // the rest alone; where nothing can be held, the window paints at the
    // Expose instead, else it would paint twice.
    const Native* native = find(window);
    return native && native->mapping == Mapping::Mapped &&
           (native->exposedSinceMap || holdsUntilExposed(*native));
}

void X11Screen::raise(WindowId window) {
    Native* native = find(window);
    if (!native || native->mapping != Mapping::Mapped)
        return;
    // Sent whatever X was told: its stacking may have been changed from
    // outside. A window manager takes it as a request to restack.
    std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_connection->get(), native->xid, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    eraseToldStacking(*native);
    pushToldStacking(*native);
}

void X11Screen::setFocus(WindowId window) {
    m_focusRequest = xcb_no_operation(m_connection->get()).sequence;
    m_focusWanted = window;
    Native* native = find(window);
    if (native && native->viewable)
        applyFocus(*native);
}

void X11Screen::applyFocus(Native& native) {
    m_focusWanted = 0;
    if (m_focus == native.id)
        return;
    // The input that caused it; without one, the launch's time, else the
    // latest server time seen (a window manager takes 0 as a buggy client).
    xcb_timestamp_t time = m_inputTime ? m_inputTime : m_startupTime ? m_startupTime : m_serverTime;
    if (isManaged(native) && m_windowManagerActivates && native.mapping == Mapping::Mapped) {
        // Activation of a managed window is the window manager's: it raises
        // the window, restores it and gives it the focus. The time of the
        // input that caused it lets focus-stealing prevention allow it.
        Native* active = find(m_focus);
        std::array<std::uint32_t, 3> data{sourceApplication, time, active ? active->xid : 0};
        m_connection->sendToRoot(native.xid, m_connection->atoms()._NET_ACTIVE_WINDOW, data);
        // While this client holds the focus it may move it among its own
        // windows (ICCCM), which takes effect even if the request is ignored.
        if (!active)
            return;
    }
    // The current time, not the input's: a window manager that moved the
    // focus meanwhile with CurrentTime would make an older time be ignored.
    xcb_set_input_focus(m_connection->get(), XCB_INPUT_FOCUS_PARENT, native.xid, XCB_CURRENT_TIME);
}

void X11Screen::finishStartup(WindowId shown) {
    if (!m_startup || shown != m_startupWindow)
        return;
    sendStartupMessage(*m_connection, m_identity.leader, startupRemoveMessage(m_startup->id));
    m_connection->flush();
    m_startup.reset();
}

void X11Screen::grabPointer(WindowId window) {
    xcb_connection_t* c = m_connection->get();
    Native* native = window ? find(window) : nullptr;
    if (!native || !native->viewable) {
        if (m_grab)
            xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        m_grab = 0;
        return;
    }
    constexpr std::uint16_t events =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    xcb_grab_pointer_cookie_t cookie =
        xcb_grab_pointer(c, 1, native->xid, events, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    xcb_discard_reply(c, cookie.sequence);
    m_grab = window;
}

void X11Screen::setCursor(Cursor shape) {
    Native* native = find(m_pointerWindow);
    if (!native || native->cursor == shape)
        return;
    if (!m_cursors)
        m_cursors = std::make_unique<Cursors>(*m_connection);
    const xcb_cursor_t cursor = m_cursors->get(shape);
    xcb_change_window_attributes(m_connection->get(), native->xid, XCB_CW_CURSOR, &cursor);
    native->cursor = shape;
}

bool X11Screen::beginMoveResize(WindowId window, MoveResize how, gfx::Point position) {
    Native* native = find(window);
    if (!m_windowManagerMoves || !native || native->mapping != Mapping::Mapped)
        return false;
    // Handed over once the pointer leaves the drag rectangle; a button
    // already released made a click.
    if (m_leftButtonDown)
        m_moveResize = MoveResizeRequest{window, how, position, false};
    return true;
}

void X11Screen::sendMoveResize(const Native& native, std::uint32_t direction, gfx::Point position) {
    // The window manager needs the pointer that our button press grabbed.
    xcb_ungrab_pointer(m_connection->get(), XCB_CURRENT_TIME);
    m_grab = 0;
    const gfx::Point at = m_scale.toNative(position);
    constexpr std::uint32_t leftButton = 1;
    std::array<std::uint32_t, 5> data{static_cast<std::uint32_t>(at.x),
                                      static_cast<std::uint32_t>(at.y), direction, leftButton,
                                      sourceApplication};
    m_connection->sendToRoot(native.xid, m_connection->atoms()._NET_WM_MOVERESIZE, data);
}

void X11Screen::followMoveResize(const Event& event) {
    const bool left = event.button == MouseButton::Left;
    switch (event.type) {
        case EventType::ButtonDown:
            if (left) {
                m_leftButtonDown = true;
                m_moveResize.reset();
            }
            return;
        case EventType::ButtonUp:
            if (!left)
                return;
            m_leftButtonDown = false;
            // Released before the window manager took the pointer: it would
            // follow it with no button held.
            if (m_moveResize && m_moveResize->sent)
                if (const Native* native = find(m_moveResize->window))
                    sendMoveResize(*native, moveResizeCancel, event.position);
            m_moveResize.reset();
            return;
        case EventType::PointerMove:
            m_leftButtonDown = (event.modifiers & ModButtonLeft) != 0;
            break;
        default:
            return;
    }
    if (!m_moveResize || m_moveResize->sent)
        return;
    const Native* native = find(m_moveResize->window);
    if (!native || !m_leftButtonDown) {
        m_moveResize.reset();
        return;
    }
    const gfx::Point start = m_moveResize->start;
    if (std::abs(event.position.x - start.x) <= dragHalfWidth &&
        std::abs(event.position.y - start.y) <= dragHalfWidth)
        return;
    sendMoveResize(*native, moveResizeDirection(m_moveResize->how), start);
    m_moveResize->sent = true;
}

void X11Screen::flush() {
    sendRetired();
    m_presenter->flush();
    m_connection->flush();
}

xcb_generic_event_t* X11Screen::waitBesideWatched(bool& descriptorReady) {
    xcb_connection_t* c = m_connection->get();
    for (;;) {
        // X first: what xcb has read already, then what the socket holds.
        if (xcb_generic_event_t* event = xcb_poll_for_event(c))
            return event;
        if (xcb_connection_has_error(c))
            return nullptr;
        pollfd watched[] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {m_watched, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            return nullptr;
        if (watched[1].revents) {
            descriptorReady = true;
            return nullptr;
        }
    }
}

std::optional<std::string> X11Screen::accessibilityBusAddress() {
    xcb_connection_t* c = m_connection->get();
    const xcb_atom_t property = m_connection->atoms().AT_SPI_BUS;
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_connection->root(), property, XCB_ATOM_STRING, 0, 1024),
        nullptr);
    if (!reply) {
        m_connection->check();
        return std::nullopt;
    }
    std::optional<std::string> address;
    if (reply->type == XCB_ATOM_STRING && reply->format == 8)
        address.emplace(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return address;
}

std::optional<Event> X11Screen::nextEvent(Wait wait) {
    xcb_connection_t* c = m_connection->get();
    while (m_events.empty()) {
        // Handling an event may itself send requests (focus, ping answers).
        // Painted pixels go before waiting; a poll between two messages
        // leaves them to gather with the rest of the turn's.
        if (wait == Wait::Block) {
            sendRetired();
            m_presenter->flush();
        }
        m_connection->flush();
        if (!m_awaited.empty()) {
            if (!takeAnswers(wait))
                return std::nullopt;
            continue;
        }
        if (wait == Wait::Block && m_painted && m_keyboard->isPending()) {
            // Idle with a frame on screen: the keymap's turn.
            if (xcb_generic_event_t* ready = xcb_poll_for_event(c)) {
                decode(*ready);
                std::free(ready);
            } else {
                m_keyboard->load();
            }
            continue;
        }
        // The many polls of one loop turn read the socket again only when a
        // request went out since it was last found empty, or a while after:
        // what arrives meanwhile is read when the queue waits, or soon.
        xcb_generic_event_t* event = nullptr;
        if (wait == Wait::Block) {
            bool descriptorReady = false;
            event = m_watched < 0 ? xcb_wait_for_event(c) : waitBesideWatched(descriptorReady);
            m_drained.reset();
            if (descriptorReady) {
                Event ready;
                ready.type = EventType::DescriptorReady;
                return ready;
            }
        } else if (m_drained && m_drained->written == xcb_total_written(c) &&
                   std::chrono::steady_clock::now() - m_drained->at < drainedFor) {
            event = xcb_poll_for_queued_event(c);
        } else {
            event = xcb_poll_for_event(c);
            if (!event)
                m_drained = Drained{xcb_total_written(c), std::chrono::steady_clock::now()};
        }
        if (!event) {
            if (wait == Wait::Block)
                m_connection->lost();
            m_connection->check();
            return std::nullopt;
        }
        decode(*event);
        std::free(event);
    }
    Event next = m_events.front();
    m_events.pop_front();
    if (next.type == EventType::PointerMove || next.type == EventType::ButtonDown ||
        next.type == EventType::ButtonUp) {
        m_pointerWindow = next.window;
        followMoveResize(next);
    }
    return next;
}

}  // namespace display::x11
