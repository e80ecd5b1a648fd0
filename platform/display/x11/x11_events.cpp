// Decoding X events into screen events: one switch over the event code,
// each case casting once and handing over to a small handler.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "platform/display/x11/x11_geometry.h"
#include "platform/display/x11/x11_screen.h"

namespace display::x11 {

namespace {

constexpr std::uint8_t syntheticBit = 0x80;
constexpr std::uint32_t normalState = 1;
constexpr std::uint32_t iconicState = 3;

Event eventFor(EventType type, WindowId window, std::uint32_t time = 0) {
    Event event;
    event.type = type;
    event.window = window;
    event.time = time;
    return event;
}

template <typename T>
const T& as(const xcb_generic_event_t& event) {
    return reinterpret_cast<const T&>(event);
}

std::optional<MouseButton> buttonFor(xcb_button_t detail) {
    switch (detail) {
        case 1:
            return MouseButton::Left;
        case 2:
            return MouseButton::Middle;
        case 3:
            return MouseButton::Right;
        default:
            return std::nullopt;  // wheel steps and extra buttons
    }
}

unsigned buttonBit(MouseButton button) {
    switch (button) {
        case MouseButton::Left:
            return ModButtonLeft;
        case MouseButton::Right:
            return ModButtonRight;
        case MouseButton::Middle:
            return ModButtonMiddle;
    }
    return 0;
}

}  // namespace

void X11Screen::decode(const xcb_generic_event_t& event) {
    const std::uint8_t code = event.response_type & ~syntheticBit;
    switch (code) {
        case 0:
            m_connection->logError(as<xcb_generic_error_t>(event));
            break;
        case XCB_EXPOSE:
            onExpose(as<xcb_expose_event_t>(event));
            break;
        case XCB_CONFIGURE_NOTIFY:
            onConfigure(as<xcb_configure_notify_event_t>(event));
            break;
        // What happened to a window's structure is the server's to report:
        // the same events sent by another client claim what is not so.
        case XCB_MAP_NOTIFY:
            if (!(event.response_type & syntheticBit))
                onMapNotify(as<xcb_map_notify_event_t>(event).window);
            break;
        case XCB_VISIBILITY_NOTIFY:
            onVisibility(as<xcb_visibility_notify_event_t>(event).window);
            break;
        case XCB_UNMAP_NOTIFY:
            if (!(event.response_type & syntheticBit))
                onUnmapNotify(as<xcb_unmap_notify_event_t>(event).window);
            break;
        case XCB_DESTROY_NOTIFY:
            if (!(event.response_type & syntheticBit))
                onDestroyNotify(as<xcb_destroy_notify_event_t>(event).window);
            break;
        case XCB_REPARENT_NOTIFY: {
            if (event.response_type & syntheticBit)
                break;
            const auto& reparent = as<xcb_reparent_notify_event_t>(event);
            if (Native* native = findNative(reparent.window))
                native->parent = reparent.parent;
            break;
        }
        case XCB_PROPERTY_NOTIFY:
            onProperty(as<xcb_property_notify_event_t>(event));
            break;
        case XCB_CLIENT_MESSAGE:
            onClientMessage(as<xcb_client_message_event_t>(event));
            break;
        case XCB_BUTTON_PRESS:
            onButton(as<xcb_button_press_event_t>(event), EventType::ButtonDown);
            break;
        case XCB_BUTTON_RELEASE:
            onButton(as<xcb_button_release_event_t>(event), EventType::ButtonUp);
            break;
        case XCB_MOTION_NOTIFY:
            onMotion(as<xcb_motion_notify_event_t>(event));
            break;
        case XCB_KEY_PRESS:
            onKey(as<xcb_key_press_event_t>(event), EventType::KeyDown);
            break;
        case XCB_KEY_RELEASE:
            onKey(as<xcb_key_release_event_t>(event), EventType::KeyUp);
            break;
        case XCB_FOCUS_IN:
            onFocus(as<xcb_focus_in_event_t>(event), EventType::FocusIn, event.full_sequence);
            break;
        case XCB_FOCUS_OUT:
            onFocus(as<xcb_focus_out_event_t>(event), EventType::FocusOut, event.full_sequence);
            break;
        default:
            // Extension events have codes assigned by the server.
            if (m_keyboard->isValid() && code == m_keyboard->firstEvent())
                m_keyboard->handleEvent(event);
            else if (m_monitorSource->screenChangeEvent() &&
                     code == m_monitorSource->screenChangeEvent())
                rereadMonitors();
            break;
    }
}

void X11Screen::onExpose(const xcb_expose_event_t& event) {
    Native* native = findNative(event.window);
    if (!native)
        return;
    native->exposedSinceMap = native->viewable;
    // In the window's own coordinates, where its pixels are shown from an offset.
    const gfx::Point offset = native->contentOffset;
    native->exposed.unite(m_scale.fromNativeOutwards(gfx::Rect::fromSize(
        {event.x + offset.x, event.y + offset.y}, {event.width, event.height})));
    if (event.count > 0)
        return;  // more of the same series follow
    gfx::Region asked;
    asked.unite(native->exposed.rects());
    native->exposed.clear();
    // The first exposure since the map shows what was painted meanwhile;
    // only the rest is asked of the window system.
    if (native->exposedSinceMap && m_presenter->holds(native->xid)) {
        const gfx::Region shown = m_presenter->release(native->xid, asked);
        asked.subtract(shown);
        m_painted = m_painted || !shown.isEmpty();
    }
    for (const gfx::Rect& rect : asked.rects()) {
        Event exposed = eventFor(EventType::Exposed, native->id);
        exposed.rect = rect;
        queue(exposed);
    }
}

void X11Screen::onConfigure(const xcb_configure_notify_event_t& event) {
    Native* native = findNative(event.window);
    if (!native)
        return;
    const gfx::Size size{event.width, event.height};
    // A real event inside a window manager's frame is relative to the frame;
    // synthetic ones from the window manager are in root coordinates.
    bool synthetic = event.response_type & syntheticBit;
    const gfx::Rect nativeRect = gfx::Rect::fromSize({event.x, event.y}, size);
    // The same geometry from the server: a restack, ours or another client's.
    if (!synthetic && !m_windowManager && native->parent == m_connection->root() &&
        nativeRect == native->actualNative)
        checkStackingFromOutside();
    if (synthetic || native->parent == m_connection->root()) {
        followConfigure(*native, nativeRect);
        return;
    }
    xcb_connection_t* c = m_connection->get();
    const xcb_translate_coordinates_cookie_t cookie =
        xcb_translate_coordinates(c, native->xid, m_connection->root(), 0, 0);
    whenAnswered([this, c, cookie, size, id = native->id] {
        xcb_generic_error_t* error = nullptr;
        xcb_translate_coordinates_reply_t* reply =
            xcb_translate_coordinates_reply(c, cookie, &error);
        std::free(error);
        if (!reply) {
            m_connection->check();
            return;  // gone meanwhile
        }
        const gfx::Point origin{reply->dst_x, reply->dst_y};
        std::free(reply);
        if (Native* still = find(id))
            followConfigure(*still, gfx::Rect::fromSize(origin, size));
    });
}

void X11Screen::checkStackingFromOutside() {
    // One read at a time: the events of one restack come together, and the
    // read's answer shows the stacking after all of them.
    if (m_stackingCheckSent)
        return;
    m_stackingCheckSent = true;
    xcb_connection_t* c = m_connection->get();
    const xcb_query_tree_cookie_t cookie = xcb_query_tree(c, m_connection->root());
    whenAnswered([this, c, cookie] {
        m_stackingCheckSent = false;
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c, cookie, nullptr);
        if (!reply) {
            m_connection->check();
            return;
        }
        const xcb_window_t* children = xcb_query_tree_children(reply);
        const std::vector<xcb_window_t> bottomUp(children,
                                                 children + xcb_query_tree_children_length(reply));
        std::free(reply);
        restoreOwnedAbove(bottomUp);
    });
}

void X11Screen::restoreOwnedAbove(const std::vector<xcb_window_t>& bottomUp) {
    // Where each of our mapped windows stands in the server's stacking.
    std::unordered_map<xcb_window_t, std::size_t> position;
    for (std::size_t i = 0; i < bottomUp.size(); ++i)
        if (m_byNative.contains(bottomUp[i]))
            position.emplace(bottomUp[i], i);
    // A window below a window that owns it, through its owners, is below its
    // direct owner or has an owner on the way that is: checking each
    // window's direct owner finds every burial.
    std::unordered_map<xcb_window_t, std::size_t> toldAt;
    for (std::size_t i = 0; i < m_toldStacking.size(); ++i)
        if (const Native* native = find(m_toldStacking[i]))
            toldAt.emplace(native->xid, i);
    std::size_t lowestBuryingOwner = m_toldStacking.size();
    for (const WindowId id : m_toldStacking) {
        const Native* window = find(id);
        if (!window || window->toldOwner == 0)
            continue;
        const auto windowAt = position.find(window->xid);
        const auto ownerAt = position.find(window->toldOwner);
        const auto ownerTold = toldAt.find(window->toldOwner);
        if (windowAt != position.end() && ownerAt != position.end() && ownerTold != toldAt.end() &&
            ownerAt->second > windowAt->second)
            lowestBuryingOwner = std::min(lowestBuryingOwner, ownerTold->second);
    }
    // That owner and what lies under it keep their places; every window told
    // above it is raised again, in the order told.
    for (std::size_t i = lowestBuryingOwner + 1; i < m_toldStacking.size(); ++i) {
        if (const Native* window = find(m_toldStacking[i])) {
            std::uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(m_connection->get(), window->xid, XCB_CONFIG_WINDOW_STACK_MODE,
                                 &above);
        }
    }
}

void X11Screen::followConfigure(Native& native, gfx::Rect nativeRect) {
    const gfx::Rect rect = m_scale.fromNative(nativeRect);
    if (rect == native.actual && nativeRect == native.actualNative)
        return;
    native.actual = rect;
    native.actualNative = nativeRect;
    // A window manager that maximises or restores a window configures it
    // and sets its _NET_WM_STATE, in either order: for a new size, or any
    // change of a maximised window, the state is read first and the
    // geometry taken as it says.
    if (isManaged(native) && m_windowManagerMaximizes && native.mapping == Mapping::Mapped &&
        !native.netStateAsked &&
        (native.told.show == ShowState::Maximized || rect.size() != native.told.rect.size())) {
        const xcb_get_property_cookie_t netState = m_connection->requestCardinals(
            native.xid, m_connection->atoms()._NET_WM_STATE, XCB_ATOM_ATOM);
        whenAnswered([this, netState, rect, id = native.id] {
            std::vector<std::uint32_t> net =
                m_connection->receiveCardinals(netState, XCB_ATOM_ATOM);
            if (Native* still = find(id)) {
                followNetState(*still, net);
                takeGeometry(*still, rect);
            }
        });
        return;
    }
    takeGeometry(native, rect);
}

void X11Screen::takeGeometry(Native& native, const gfx::Rect& rect) {
    if (managerMaximizes(native, native.told.show)) {
        // The manager's geometry: the window system keeps its own
        // rectangle, shown from the offset of the two.
        updateContentOffset(native);
        return;
    }
    auto own = std::find(native.ownConfigures.begin(), native.ownConfigures.end(), rect);
    if (own != native.ownConfigures.end()) {
        native.ownConfigures.erase(native.ownConfigures.begin(), own + 1);
        return;
    }
    // The steps of a restore the manager is carrying out: the rectangle
    // asked for after it is the one the window ends at.
    if (native.netStateAsked)
        return;
    if (rect == native.told.rect)
        return;
    native.ownConfigures.clear();
    // A window without a sizing border keeps its size, a sizable one is no
    // smaller than its minimum: one that a manager (past the size hints) or
    // another client sized otherwise is asked for its size again, where it
    // was put.
    const gfx::Size minimum = native.told.minimumSize;
    const gfx::Size allowed = native.told.sizable
                                  ? gfx::Size{std::max(rect.width(), minimum.width),
                                              std::max(rect.height(), minimum.height)}
                                  : native.told.rect.size();
    gfx::Rect taken = rect;
    if (allowed != rect.size()) {
        taken = gfx::Rect::fromSize(rect.origin(), allowed);
        requestGeometry(native, taken);
        if (taken == native.told.rect)
            return;
    }
    native.told.rect = taken;
    native.configured = taken;
    Event configured = eventFor(EventType::Configured, native.id);
    configured.rect = taken;
    queue(configured);
}

void X11Screen::onMapNotify(xcb_window_t xid) {
    Native* native = findNative(xid);
    if (!native)
        return;
    native->mapped = true;
    native->exposedSinceMap = false;
    finishStartup(native->id);
    // Inside a window manager's frame the window is viewable only once the
    // frame is mapped too, which VisibilityNotify tells.
    if (native->parent == m_connection->root())
        becameViewable(*native);
}

void X11Screen::onVisibility(xcb_window_t xid) {
    Native* native = findNative(xid);
    if (native && native->mapped && !native->viewable)
        becameViewable(*native);
}

void X11Screen::becameViewable(Native& native) {
    native.viewable = true;
    // The input focus can only go to a viewable window.
    if (m_focusWanted == native.id)
        applyFocus(native);
}

// Another client destroyed one of our windows: the window system is told to
// destroy its window, as DestroyWindow would, and one line says so.
void X11Screen::onDestroyNotify(xcb_window_t xid) {
    Native* native = findNative(xid);
    if (!native)
        return;
    const WindowId id = native->id;
    std::fprintf(stderr, "tamsery: window '%s' (X window 0x%x) was destroyed by another client\n",
                 native->told.title.c_str(), static_cast<unsigned>(xid));
    forget(*native);
    queue(eventFor(EventType::Destroyed, id));
}

void X11Screen::onUnmapNotify(xcb_window_t xid) {
    if (Native* native = findNative(xid)) {
        native->mapped = false;
        native->viewable = false;
        native->exposedSinceMap = false;
    }
}

void X11Screen::onProperty(const xcb_property_notify_event_t& event) {
    stamp(event.time);
    const Atoms& atoms = m_connection->atoms();
    if (event.window == m_connection->root()) {
        if (event.atom == atoms._NET_WORKAREA)
            rereadMonitors();
        else if (event.atom == atoms._NET_SUPPORTING_WM_CHECK || event.atom == atoms._NET_SUPPORTED)
            rereadWindowManager();
        return;
    }
    Native* native = findNative(event.window);
    if (!native)
        return;
    if (event.atom == atoms._NET_WM_STATE) {
        if (!isManaged(*native) || !m_windowManagerMaximizes || native->mapping != Mapping::Mapped)
            return;
        const xcb_get_property_cookie_t netState =
            m_connection->requestCardinals(native->xid, atoms._NET_WM_STATE, XCB_ATOM_ATOM);
        whenAnswered([this, netState, id = native->id] {
            std::vector<std::uint32_t> net =
                m_connection->receiveCardinals(netState, XCB_ATOM_ATOM);
            if (Native* still = find(id))
                followNetState(*still, net);
        });
        return;
    }
    if (event.atom != atoms.WM_STATE)
        return;
    // The window manager took the window that claimed the launch, even if
    // it keeps it iconic and never maps it.
    finishStartup(native->id);
    if (native->mapping == Mapping::Withdrawn)
        return;
    // The window manager may have iconified or restored the window: both
    // states are read, and followed once they are in.
    const xcb_get_property_cookie_t state =
        m_connection->requestCardinals(native->xid, atoms.WM_STATE, atoms.WM_STATE);
    const xcb_get_property_cookie_t netState =
        m_connection->requestCardinals(native->xid, atoms._NET_WM_STATE, XCB_ATOM_ATOM);
    whenAnswered([this, state, netState, id = native->id] {
        std::vector<std::uint32_t> wmState =
            m_connection->receiveCardinals(state, m_connection->atoms().WM_STATE);
        std::vector<std::uint32_t> net = m_connection->receiveCardinals(netState, XCB_ATOM_ATOM);
        if (Native* still = find(id))
            followWindowState(*still, wmState, net);
    });
}

void X11Screen::followWindowState(Native& native, const std::vector<std::uint32_t>& state,
                                  const std::vector<std::uint32_t>& netState) {
    if (native.mapping == Mapping::Withdrawn)
        return;
    if (state.empty() || (state[0] != normalState && state[0] != iconicState))
        return;
    bool iconic = state[0] == iconicState;
    if (iconic == (native.told.show == ShowState::Minimized))
        return;  // what we asked for
    const Atoms& atoms = m_connection->atoms();
    auto has = [&](xcb_atom_t atom) {
        return std::find(netState.begin(), netState.end(), atom) != netState.end();
    };
    ShowState show = ShowState::Minimized;
    if (!iconic)
        show = has(atoms._NET_WM_STATE_MAXIMIZED_VERT) && has(atoms._NET_WM_STATE_MAXIMIZED_HORZ)
                   ? ShowState::Maximized
                   : ShowState::Normal;
    // An iconified window keeps the maximised state the manager holds.
    const bool maximized =
        show == ShowState::Maximized || (iconic && managerMaximizes(native, ShowState::Minimized));
    native.told.show = show;
    native.mapping = iconic ? Mapping::Iconic : Mapping::Mapped;
    native.toldNetState =
        netStateAtoms(atoms, native.told.modal, maximized ? Maximized::Yes : Maximized::No);
    if (iconic)
        eraseToldStacking(native);
    else
        pushToldStacking(native);
    Event changed = eventFor(EventType::ShowChanged, native.id);
    changed.show = show;
    queue(changed);
}

void X11Screen::followNetState(Native& native, const std::vector<std::uint32_t>& net) {
    const Atoms& atoms = m_connection->atoms();
    auto has = [&](xcb_atom_t atom) {
        return std::find(net.begin(), net.end(), atom) != net.end();
    };
    const bool vertical = has(atoms._NET_WM_STATE_MAXIMIZED_VERT);
    const bool horizontal = has(atoms._NET_WM_STATE_MAXIMIZED_HORZ);
    const bool maximized = vertical && horizontal;
    const bool toldMaximized = native.told.show == ShowState::Maximized;
    if (native.netStateAsked) {
        // Our own request has been carried out once the state shows all of
        // it (a manager may take the two directions one by one).
        // FIXME: a change the manager makes between carrying out our
        // request and this read looks like the request not yet carried
        // out; it is followed only at the manager's next change.
        if (vertical != toldMaximized || horizontal != toldMaximized)
            return;
        native.netStateAsked = false;
        // Restored, the window takes the geometry the manager gave it back,
        // as its last notify said: a request of ours could meet the manager
        // still part way through its restore.
        if (!toldMaximized)
            takeGeometry(native, native.actual);
        return;
    }
    if (native.told.show == ShowState::Minimized)
        return;
    if ((vertical || horizontal) && !(native.told.sizable && native.told.maximizeBox)) {
        // A frame that cannot be maximised is not, in either direction,
        // whoever asked the manager; until the manager has undone it, what
        // it does to the geometry is the undoing.
        const std::vector<xcb_atom_t> both = netStateAtoms(atoms, false, Maximized::Yes);
        askNetState(native, NetStateChange::Remove, both);
        native.netStateAsked = true;
        return;
    }
    if (maximized == toldMaximized)
        return;
    // The window manager maximised or restored the window: the window
    // system follows, and its answer asks for nothing more.
    const ShowState show = maximized ? ShowState::Maximized : ShowState::Normal;
    native.told.show = show;
    native.toldNetState =
        netStateAtoms(atoms, native.told.modal, maximized ? Maximized::Yes : Maximized::No);
    Event changed = eventFor(EventType::ShowChanged, native.id);
    changed.show = show;
    queue(changed);
}

gfx::Point X11Screen::pointerPosition(const Native& native, std::int16_t rootX,
                                      std::int16_t rootY) const {
    // An X window whose origin is no multiple of the scale shows its first
    // unit from there; a maximised one shows its pixels where they lie.
    gfx::Point shift;
    if (native.contentOffset == gfx::Point{}) {
        const gfx::Point origin = m_scale.toNative(native.actual.origin());
        shift = {native.actualNative.left - origin.x, native.actualNative.top - origin.y};
    }
    return m_scale.fromNative(gfx::Point{rootX - shift.x, rootY - shift.y});
}

void X11Screen::onClientMessage(const xcb_client_message_event_t& event) {
    const Atoms& atoms = m_connection->atoms();
    if (event.type != atoms.WM_PROTOCOLS || event.format != 32)
        return;
    Native* native = findNative(event.window);
    if (!native)
        return;
    xcb_atom_t protocol = event.data.data32[0];
    if (protocol == atoms.WM_DELETE_WINDOW) {
        stamp(event.data.data32[1]);
        queue(eventFor(EventType::CloseRequest, native->id));
    } else if (protocol == atoms.WM_TAKE_FOCUS) {
        // The manager gives the window the focus at the time of the user's
        // action, which is then the time to ask for any other activation
        // with. A disabled window hands it on to the window that blocks it,
        // as it does with a focus that arrives directly.
        stamp(event.data.data32[1]);
        if (event.data.data32[1] != XCB_CURRENT_TIME)
            m_inputTime = event.data.data32[1];
        if (!native->told.enabled)
            queue(eventFor(EventType::FocusIn, native->id));
    } else if (protocol == atoms._NET_WM_PING) {
        // Answered by sending it back to the root window.
        xcb_client_message_event_t pong = event;
        pong.response_type = XCB_CLIENT_MESSAGE;
        pong.window = m_connection->root();
        xcb_send_event(m_connection->get(), 0, m_connection->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&pong));
        m_connection->flush();
    }
}

unsigned X11Screen::pointerModifiers(std::uint16_t state) const {
    unsigned bits = 0;
    if (state & XCB_MOD_MASK_SHIFT)
        bits |= ModShift;
    if (state & XCB_MOD_MASK_CONTROL)
        bits |= ModControl;
    if (state & XCB_MOD_MASK_1)
        bits |= ModAlt;
    if (state & XCB_BUTTON_MASK_1)
        bits |= ModButtonLeft;
    if (state & XCB_BUTTON_MASK_2)
        bits |= ModButtonMiddle;
    if (state & XCB_BUTTON_MASK_3)
        bits |= ModButtonRight;
    return bits;
}

void X11Screen::onButton(const xcb_button_press_event_t& event, EventType type) {
    Native* native = findNative(event.event);
    std::optional<MouseButton> button = buttonFor(event.detail);
    if (!native || !button)
        return;
    stamp(event.time);
    m_inputTime = event.time;
    if (type == EventType::ButtonDown && native->managed)
        setUserTime(*native, event.time);
    // X reports the state before the event; ours is the state after it.
    unsigned modifiers = pointerModifiers(event.state);
    if (type == EventType::ButtonDown)
        modifiers |= buttonBit(*button);
    else
        modifiers &= ~buttonBit(*button);
    Event pressed = eventFor(type, native->id, event.time);
    pressed.position = pointerPosition(*native, event.root_x, event.root_y);
    pressed.button = *button;
    pressed.modifiers = modifiers;
    queue(pressed);
}

void X11Screen::onMotion(const xcb_motion_notify_event_t& event) {
    Native* native = findNative(event.event);
    if (!native)
        return;
    stamp(event.time);
    Event moved = eventFor(EventType::PointerMove, native->id, event.time);
    moved.position = pointerPosition(*native, event.root_x, event.root_y);
    moved.modifiers = pointerModifiers(event.state);
    queue(moved);
}

void X11Screen::onKey(const xcb_key_press_event_t& event, EventType type) {
    Native* native = findNative(event.event);
    if (!native)
        return;
    stamp(event.time);
    m_inputTime = event.time;
    if (type == EventType::KeyDown && native->managed)
        setUserTime(*native, event.time);
    Event key = eventFor(type, native->id, event.time);
    if (type == EventType::KeyDown) {
        KeyInfo info = m_keyboard->press(event.detail, event.state);
        key.virtualKey = info.virtualKey;
        key.character = info.character;
        key.repeat = info.repeat;
    } else {
        key.virtualKey = m_keyboard->release(event.detail, event.state);
    }
    if (key.virtualKey == 0 && key.character == 0)
        return;  // a key the window system has no code for
    constexpr unsigned buttons = ModButtonLeft | ModButtonMiddle | ModButtonRight;
    key.modifiers = m_keyboard->modifiers() | (pointerModifiers(event.state) & buttons);
    queue(key);
}

void X11Screen::onFocus(const xcb_focus_in_event_t& event, EventType type, std::uint32_t sequence) {
    Native* native = findNative(event.event);
    // Focus passing through while a grab is active, and the focus following
    // the pointer inside other windows, are no change of the input focus.
    if (!native || event.mode == XCB_NOTIFY_MODE_GRAB || event.mode == XCB_NOTIFY_MODE_UNGRAB ||
        event.detail == XCB_NOTIFY_DETAIL_POINTER)
        return;
    if (type == EventType::FocusIn) {
        if (m_focus == native->id)
            return;
        m_focus = native->id;
    } else {
        if (m_focus != native->id)
            return;
        m_focus = 0;
    }
    // A change the server made before it saw our last focus request (the
    // focus arriving where an earlier request of ours sent it) is history:
    // reported, it would undo that request.
    if (static_cast<std::int32_t>(sequence - m_focusRequest) < 0)
        return;
    queue(eventFor(type, native->id));
}

}  // namespace display::x11
