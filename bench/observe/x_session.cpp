// The observer's X connection: root-window bookkeeping, root damage, XTEST
// input and the requests a window manager would send.
#include "bench/observe/x_session.h"

#include <poll.h>
#include <xcb/damage.h>
#include <xcb/res.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace observe {

using x11test::msUntil;
using x11test::own;

// The stages depend on each other: extension data must be known before extension requests go out,
// and the atoms and the root's event mask must be in place before track() runs on the windows
// already there. The tracker starts as an empty placeholder because the screen size and the
// outcome of the redirection are not known yet. m_x is declared before m_connection, so the
// connection exists when its pointer is taken.
XSession::XSession(const std::string& display, PaintRule wanted, WindowManager windowManager)
    : m_x(display), m_connection(m_x.get()), m_tracker(Rect{}, PaintRule::AnyDamage) {
    if (m_x.broken()) {
        // With an empty display argument the message names the value of DISPLAY, which is what the
        // connection attempt falls back to; with neither set it shows empty quotes.
        const char* fromEnvironment = std::getenv("DISPLAY");
        throw std::runtime_error("cannot open display '" +
                                 (display.empty() && fromEnvironment ? fromEnvironment : display) +
                                 "'");
    }
    const xcb_screen_t* screen = m_x.screen();
    m_root = screen->root;

    // Send every request of the set-up before waiting for any reply.
    xcb_prefetch_extension_data(m_connection, &xcb_damage_id);
    xcb_prefetch_extension_data(m_connection, &xcb_test_id);
    xcb_prefetch_extension_data(m_connection, &xcb_res_id);
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    // Both ends of the range are included, hence the + 1: keycodes 8 to 255 give 248, which still
    // fits the eight bits the request has for the count.
    const uint8_t keycodeCount = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto keyboardCookie = xcb_get_keyboard_mapping(m_connection, setup->min_keycode, keycodeCount);
    auto treeCookie = xcb_query_tree(m_connection, m_root);

    // Each of these calls waits for its prefetched answer if that has not arrived yet. The
    // returned data belongs to the connection's cache, so it must not be freed here.
    const xcb_query_extension_reply_t* damage =
        xcb_get_extension_data(m_connection, &xcb_damage_id);
    const xcb_query_extension_reply_t* test = xcb_get_extension_data(m_connection, &xcb_test_id);
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(m_connection, &xcb_res_id);
    if (damage == nullptr || !damage->present || test == nullptr || !test->present) {
        throw std::runtime_error("the X server lacks the DAMAGE or XTEST extension");
    }
    // The server assigns extension event numbers at run time, so the number is computed from the
    // reported base. That is also why handle() compares it with an if: it cannot be a case label.
    m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
    m_hasResource = res != nullptr && res->present;
    // The version exchange has to precede other requests of these extensions, since the server
    // needs to know which protocol the client speaks. The replies are collected further down, so
    // the atom requests overlap with them.
    auto damageVersion = xcb_damage_query_version(m_connection, 1, 1);
    auto testVersion = xcb_test_get_version(m_connection, 2, 2);
    xcb_res_query_version_cookie_t resVersion{};
    if (m_hasResource) {
        resVersion = xcb_res_query_version(m_connection, 1, 2);
    }

    m_protocols = x11test::ProtocolAtoms::intern(m_connection);
    const std::vector<xcb_atom_t> atoms =
        x11test::internAtoms(m_connection, {"_NET_WM_NAME", "UTF8_STRING", "PIXMAP", "WINDOW"});
    m_netWmName = atoms[0];
    m_utf8String = atoms[1];
    m_pixmapType = atoms[2];
    m_windowType = atoms[3];
    if (auto keyboard =
            own(xcb_get_keyboard_mapping_reply(m_connection, keyboardCookie, nullptr))) {
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
        const int perCode = keyboard->keysyms_per_keycode;
        // The mapping is a flat table with perCode entries for each keycode, and the first entry
        // is the symbol without modifiers. With perCode 7 and a lowest keycode of 8, code 3 reads
        // keysyms[21] and records keycode 11. A zero symbol means that the key produces nothing,
        // and such keys are left out.
        for (int code = 0; code < keycodeCount && perCode > 0; ++code) {
            if (keysyms[code * perCode] != 0) {
                m_keycodes.push_back(
                    {keysyms[code * perCode], static_cast<uint8_t>(setup->min_keycode + code)});
            }
        }
    }
    // Nothing in these two replies is needed, but they must be taken and freed or they stay queued
    // in the connection.
    free(xcb_damage_query_version_reply(m_connection, damageVersion, nullptr));
    free(xcb_test_get_version_reply(m_connection, testVersion, nullptr));
    if (m_hasResource) {
        auto version = own(xcb_res_query_version_reply(m_connection, resVersion, nullptr));
        // serverUse() relies on the query for resource bytes, which came with version 1.2: 1.2,
        // 1.3 and 2.0 pass, 1.1 does not. A missing reply also switches the feature off, and
        // serverUse() then returns nullopt.
        m_hasResource = version && (version->server_major > 1 ||
                                    (version->server_major == 1 && version->server_minor >= 2));
    }

    // Watch the root's children, then record those already there, bottom to
    // top. Damage on the root reports all drawing on screen in root
    // coordinates, including drawing that happens before the observer could
    // select anything on a new window.
    // Only one client can redirect the root's children: failing to means
    // that a window manager does.
    m_managed = windowManager == WindowManager::Starting;
    // With Starting the attempt is skipped altogether, because holding the redirection even
    // briefly could make the starting manager fail to take the root. With Detect the checked
    // request waits for the server's verdict, and an error counts as a manager being present.
    if (!m_managed) {
        const uint32_t redirectMask =
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_generic_error_t* taken = xcb_request_check(
            m_connection, xcb_change_window_attributes_checked(m_connection, m_root,
                                                               XCB_CW_EVENT_MASK, &redirectMask));
        m_managed = taken != nullptr;
        free(taken);
    }
    m_redirecting = !m_managed && wanted == PaintRule::AfterExpose;
    // Setting an event mask replaces this client's earlier mask on the window. If the redirection
    // was just won but AnyDamage is wanted, this gives it back; if a manager holds it, the refused
    // request selected nothing, so the notifications are selected here. When the observer
    // redirects, the mask set above already includes them.
    if (!m_redirecting) {
        const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &rootMask);
    }
    const Rect screenRect{0, 0, screen->width_in_pixels, screen->height_in_pixels};
    // This assignment discards the placeholder, so it must stay ahead of the first track() call,
    // whose records would otherwise be lost.
    m_tracker =
        WindowTracker(screenRect, m_redirecting || (m_managed && wanted == PaintRule::AfterExpose)
                                      ? PaintRule::AfterExpose
                                      : PaintRule::AnyDamage);
    m_damage = xcb_generate_id(m_connection);
    // At the raw level each drawn rectangle is reported, even where it overlaps damage reported
    // before. The coarser levels stay silent about areas already damaged, which would hide a
    // repaint of the same place.
    xcb_damage_create(m_connection, m_damage, m_root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    if (auto tree = own(xcb_query_tree_reply(m_connection, treeCookie, nullptr))) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::vector<xcb_get_geometry_cookie_t> geometry;
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        // All queries go out before the first reply is read, so the whole list costs about one
        // round trip: 30 windows mean 60 requests but not 60 waits. The replies are then read by
        // the same index.
        for (int i = 0; i < count; ++i) {
            geometry.push_back(xcb_get_geometry(m_connection, children[i]));
            attributes.push_back(xcb_get_window_attributes(m_connection, children[i]));
        }
        for (int i = 0; i < count; ++i) {
            auto where = own(xcb_get_geometry_reply(m_connection, geometry[i], nullptr));
            auto state = own(xcb_get_window_attributes_reply(m_connection, attributes[i], nullptr));
            // A window can vanish after the tree was listed; its queries then fail, the replies
            // are null and it is skipped.
            if (!where || !state) {
                continue;
            }
            // The server gives sizes without the border, while x and y are the outer corner.
            // Adding the border twice yields the outer rectangle: a width of 100 with a border of
            // 2 becomes 104. The create and configure handlers for root children do the same.
            const int border = where->border_width * 2;
            track(children[i],
                  Rect{where->x, where->y, where->width + border, where->height + border},
                  state->map_state != XCB_MAP_STATE_UNMAPPED, Clock::now());
        }
    }
    xcb_flush(m_connection);
    // This comes last because the wait runs the event loop, which needs the tracker, atoms and
    // damage number set above. A manager that does not respond in time makes the constructor
    // throw.
    if (m_managed) {
        awaitWindowManager(Clock::now() + std::chrono::seconds(10));
    }
}

void XSession::awaitWindowManager(Clock::time_point deadline) {
    // A manager still starting may drop a map request, so the request is
    // repeated until WM_STATE on the probe says it was handled.
    const xcb_window_t probe = xcb_generate_id(m_connection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, probe, m_root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    // The zero asks the server to create the atom if it does not exist, so this works before the
    // manager has used the name itself. Without a reply the loop below is skipped and the function
    // ends in the exception.
    auto wmState = own(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, 8, "WM_STATE"), nullptr));
    bool handled = false;
    while (!handled && wmState && Clock::now() < deadline) {
        xcb_map_window(m_connection, probe);
        auto state = own(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, probe, wmState->atom, wmState->atom, 0, 2), nullptr));
        // The type is given along with the property, so a property of another type returns no
        // value and does not count as handled.
        handled = state && xcb_get_property_value_length(state.get()) > 0;
        if (!handled) {
            // A condition that is never true turns the pump into a pause of at most 20 ms that
            // still handles events, so the time stamps of other windows do not suffer. The pause
            // is cut short if the deadline is nearer.
            pumpUntil([] { return false; },
                      std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
        }
    }
    xcb_destroy_window(m_connection, probe);
    xcb_flush(m_connection);
    if (!handled) {
        throw std::runtime_error("the window manager took no window within 10 s");
    }
}

// Root events name the frame once a client has been put in one, while the tracker goes by the
// client. Passing ids through here makes both cases look alike to the handlers; a window that is
// not a known frame comes back unchanged.
WindowId XSession::shown(xcb_window_t window) const {
    const auto it = m_clientOf.find(window);
    return it == m_clientOf.end() ? window : it->second;
}

// Keeps m_framed and m_clientOf as two directions of one relation: an entry is added to or removed
// from both together. The event carries a position but no size, so the size is taken from the
// tracker's record.
void XSession::reparented(const xcb_reparent_notify_event_t& event) {
    const WindowId window = event.window;
    const TopLevel* client = m_tracker.find(window);
    if (event.parent == m_root) {
        // Back from its frame: a window of the root again, where the frame was.
        if (const auto framed = m_framed.find(window); framed != m_framed.end()) {
            // The frame's id is read from the entry in m_framed, so that entry has to be erased
            // second.
            m_clientOf.erase(framed->second.frame);
            m_framed.erase(framed);
        }
        if (client != nullptr) {
            m_tracker.moved(window,
                            Rect{event.x, event.y, client->rect.width, client->rect.height});
        }
        return;
    }
    const TopLevel* frame = m_tracker.find(event.parent);
    if (!m_managed || client == nullptr || frame == nullptr) {
        // A window leaving the root is no longer a top-level of ours.
        m_tracker.destroyed(window);
        return;
    }
    // Both rectangles are copied before adopt() runs, because client and frame point at records of
    // the tracker that is about to change.
    const Rect size = client->rect;
    const Rect frameRect = frame->rect;
    m_framed[window] = Framed{event.parent, frameRect, event.x, event.y};
    m_clientOf[event.parent] = window;
    m_tracker.adopt(event.parent, window);
    // The event's position is relative to the frame, the tracker's is relative to the root. A
    // frame at (100, 50) with the client at (4, 24) inside it puts the client at (104, 74).
    m_tracker.moved(window,
                    Rect{frameRect.x + event.x, frameRect.y + event.y, size.width, size.height});
}

void XSession::configuredAtRoot(const xcb_configure_notify_event_t& event) {
    const int border = event.border_width * 2;
    const Rect rect{event.x, event.y, event.width + border, event.height + border};
    const WindowId id = shown(event.window);
    // No sibling below means that the window is at the bottom of the stack, which is passed on as
    // 0. A sibling that is a frame is translated too, so the tracker can find it by its client.
    const WindowId above = event.above_sibling == XCB_NONE ? 0 : shown(event.above_sibling);
    const auto framed = m_framed.find(id);
    if (framed == m_framed.end() || framed->second.frame != event.window) {
        m_tracker.configured(id, rect, above);
        return;
    }
    // The frame moved or was restacked: the client goes with it.
    Framed& place = framed->second;
    // The new rectangle is stored even if the tracker has no record of the client, since later
    // moves inside the frame are added to it. With the client at (4, 24), a frame moved to (300,
    // 200) puts it at (304, 224); the client keeps its own size, not the frame's.
    place.frameRect = rect;
    const TopLevel* client = m_tracker.find(id);
    if (client != nullptr) {
        m_tracker.configured(
            id, Rect{rect.x + place.x, rect.y + place.y, client->rect.width, client->rect.height},
            above);
    }
}

bool XSession::broken() const {
    return m_x.broken();
}

void XSession::track(WindowId window, Rect rect, bool mapped, Clock::time_point now) {
    m_tracker.created(window, rect);
    if (mapped) {
        m_tracker.mapped(window, now);
    }
    // Under a window manager the client's own map, moves inside its frame
    // and destruction are seen only on the client.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_EXPOSURE |
                          XCB_EVENT_MASK_FOCUS_CHANGE |
                          (m_managed ? uint32_t{XCB_EVENT_MASK_STRUCTURE_NOTIFY} : 0u);
    // The mask must go out before requestName() and the attributes query. The server handles one
    // connection's requests in order, so their answers describe the window as it was once the
    // events were selected.
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    requestName(window);
    // The manager may map the window between its creation and the selection above, and its Expose
    // would then be missed. The query's answer tells which came first, and collectNames() acts on
    // it. back() is the entry requestName() has just added.
    if (m_managed && !mapped) {
        m_nameRequests.back().attributes = xcb_get_window_attributes(m_connection, window);
    }
}

void XSession::requestName(WindowId window) {
    // Asked after PropertyChange is selected, so a name set before is read
    // here and a name set after arrives as PropertyNotify.
    m_nameRequests.push_back(
        {window, xcb_get_property(m_connection, 0, window, m_netWmName, m_utf8String, 0, 1024),
         xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                          1024),
         std::nullopt});
}

void XSession::collectNames() {
    // Replies are taken when they have arrived, without blocking, so that
    // looking up names never delays the time stamps of the events.
    while (!m_nameRequests.empty()) {
        NameRequest& request = m_nameRequests.front();
        void* netReply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // WM_NAME was requested after _NET_WM_NAME, and replies come in request order, so once
        // this one is there the other can be read without waiting. An error counts as an answer
        // too. Stopping at the first unanswered entry keeps the names in order: if a window is
        // renamed twice, the later request is applied last.
        if (!xcb_poll_for_reply(m_connection, request.wmName.sequence, &netReply, &error)) {
            return;
        }
        auto wm = own(static_cast<xcb_get_property_reply_t*>(netReply));
        free(error);
        auto net = own(xcb_get_property_reply(m_connection, request.netName, nullptr));
        std::string name = x11test::propertyText(net.get()).value_or("");
        if (name.empty()) {
            name = x11test::propertyText(wm.get()).value_or("");
        }
        m_tracker.named(request.window, std::move(name));
        // Already mapped at that point means that its Expose may have been sent before it was
        // selected. Waiting for one could then last forever, so the window is switched to counting
        // any damage.
        if (request.attributes) {
            auto state =
                own(xcb_get_window_attributes_reply(m_connection, *request.attributes, nullptr));
            if (state && state->map_state != XCB_MAP_STATE_UNMAPPED) {
                m_tracker.countAnyDamage(request.window);
            }
        }
        // request refers to this element, so it is erased only after its last use.
        m_nameRequests.erase(m_nameRequests.begin());
    }
}

void XSession::handle(xcb_generic_event_t* event, Clock::time_point now) {
    // The top bit marks events that a client sent with SendEvent. It is removed to find the kind
    // of event; the handlers that care about the difference test the full response_type again.
    const uint8_t type = event->response_type & 0x7f;
    if (type == m_damageEvent) {
        const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
        m_tracker.damaged(
            Rect{damage->area.x, damage->area.y, damage->area.width, damage->area.height}, now);
        return;
    }
    switch (type) {
        case XCB_CREATE_NOTIFY: {
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            // The window is recorded as unmapped because a new window starts that way; its map is
            // reported by an event of its own.
            if (created->parent == m_root) {
                const int border = created->border_width * 2;
                track(
                    created->window,
                    Rect{created->x, created->y, created->width + border, created->height + border},
                    false, now);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            // A client destroyed in its frame shows until the frame goes; a
            // frame's end is its client's.
            const xcb_window_t window =
                reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
            // The entry is kept so that the later end of the frame can still be traced to the
            // client. For client C in frame F, the destruction of C changes nothing; that of F
            // turns into C through shown(), removes both map entries and ends C in the tracker.
            if (m_framed.contains(window)) {
                break;
            }
            const WindowId id = shown(window);
            if (const auto framed = m_framed.find(id); framed != m_framed.end()) {
                m_clientOf.erase(framed->second.frame);
                m_framed.erase(framed);
            }
            m_tracker.destroyed(id);
            break;
        }
        // A client's own map, unmap and restacking inside its frame are the
        // frame's business: only what the root sees counts.
        case XCB_MAP_NOTIFY: {
            const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
            // Under a window manager the same map can be reported twice, once for the root and
            // once for the window itself, as track() selects structure events there. Testing the
            // event window counts it once.
            if (mapped->event == m_root) {
                m_tracker.mapped(shown(mapped->window), now);
            }
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            // A client's own UnmapNotify sent to the root tells the window
            // manager to withdraw it; it is gone when its frame is.
            const auto* unmapped = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
            const bool synthetic = (event->response_type & 0x80) != 0;
            if (unmapped->event == m_root && !synthetic) {
                m_tracker.unmapped(shown(unmapped->window));
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configured = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (configured->event == m_root) {
                configuredAtRoot(*configured);
            } else if (auto framed = m_framed.find(configured->window);
                       framed != m_framed.end() && (event->response_type & 0x80) == 0) {
                // A real one, relative to the frame; the manager's synthetic
                // ones are in root coordinates and tell nothing new.
                Framed& place = framed->second;
                // The place is stored as well as applied, because configuredAtRoot() adds it to
                // the frame's position when the frame moves next.
                place.x = configured->x;
                place.y = configured->y;
                m_tracker.moved(configured->window,
                                Rect{place.frameRect.x + place.x, place.frameRect.y + place.y,
                                     configured->width, configured->height});
            }
            break;
        }
        case XCB_CIRCULATE_NOTIFY: {
            const auto* circulated = reinterpret_cast<xcb_circulate_notify_event_t*>(event);
            if (circulated->event == m_root) {
                m_tracker.circulated(
                    shown(circulated->window),
                    circulated->place == XCB_PLACE_ON_TOP ? StackPlace::Top : StackPlace::Bottom);
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* reparent = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            if (reparent->event == m_root) {
                reparented(*reparent);
            }
            break;
        }
        // The creation event precedes the map request, so track() has sent its selection before
        // this map goes out. The server does not redirect requests of the client that holds the
        // redirection, so mapping here does not come back as another request.
        case XCB_MAP_REQUEST:
            // Selected on the window when it was created, Expose is now sure
            // to reach us for this map.
            xcb_map_window(m_connection, reinterpret_cast<xcb_map_request_event_t*>(event)->window);
            xcb_flush(m_connection);
            break;
        case XCB_CONFIGURE_REQUEST: {
            const auto* request = reinterpret_cast<xcb_configure_request_event_t*>(event);
            forwardConfigure(*request);
            break;
        }
        case XCB_CIRCULATE_REQUEST: {
            const auto* request = reinterpret_cast<xcb_circulate_request_event_t*>(event);
            // The server has already picked the window to circulate, so plain restacking gives the
            // requested result: above all siblings for the top, below them for the bottom.
            const uint32_t mode =
                request->place == XCB_PLACE_ON_TOP ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW;
            xcb_configure_window(m_connection, request->window, XCB_CONFIG_WINDOW_STACK_MODE,
                                 &mode);
            xcb_flush(m_connection);
            break;
        }
        // A frame's own Expose and focus events are not its client's.
        case XCB_EXPOSE: {
            const auto* expose = reinterpret_cast<xcb_expose_event_t*>(event);
            // One exposure may be split into several events whose count says how many follow. With
            // counts 2, 1, 0 the third is the one acted on, when the whole area has been
            // announced.
            if (expose->count == 0 && !m_clientOf.contains(expose->window)) {
                m_tracker.exposed(expose->window);
            }
            break;
        }
        case XCB_FOCUS_IN: {
            const auto* focus = reinterpret_cast<xcb_focus_in_event_t*>(event);
            // Events with the pointer detail are about the window under the pointer, not about one
            // that was given the focus, so they leave m_focus alone.
            if (focus->detail != XCB_NOTIFY_DETAIL_POINTER && !m_clientOf.contains(focus->event)) {
                m_focus = focus->event;
            }
            break;
        }
        case XCB_FOCUS_OUT: {
            const auto* focus = reinterpret_cast<xcb_focus_out_event_t*>(event);
            // Focus is cleared only by the window that is recorded as having it. If another window
            // has already been recorded, a late FocusOut of the old one changes nothing.
            if (focus->event == m_focus && focus->detail != XCB_NOTIFY_DETAIL_POINTER) {
                m_focus = 0;
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (property->atom == XCB_ATOM_WM_NAME || property->atom == m_netWmName) {
                requestName(property->window);
            }
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (const auto answer = x11test::pingAnswer(m_protocols, *message)) {
                // Taking the maximum keeps a late answer to an earlier ping from moving the mark
                // back: after 5, an answer to 4 leaves it at 5.
                m_lastPingAnswered = std::max(m_lastPingAnswered, answer->token);
            }
            break;
        }
        default:
            break;
    }
}

void XSession::forwardConfigure(const xcb_configure_request_event_t& request) {
    // The values follow in the order of their mask bits.
    uint32_t values[7];
    int count = 0;
    const uint16_t mask = request.value_mask;
    // Positions are signed and may lie off screen. The cast extends the sign, so -10 reaches the
    // server as 4294967286, which it reads as -10 again.
    if (mask & XCB_CONFIG_WINDOW_X)
        values[count++] = static_cast<uint32_t>(request.x);
    if (mask & XCB_CONFIG_WINDOW_Y)
        values[count++] = static_cast<uint32_t>(request.y);
    if (mask & XCB_CONFIG_WINDOW_WIDTH)
        values[count++] = request.width;
    if (mask & XCB_CONFIG_WINDOW_HEIGHT)
        values[count++] = request.height;
    if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH)
        values[count++] = request.border_width;
    if (mask & XCB_CONFIG_WINDOW_SIBLING)
        values[count++] = request.sibling;
    if (mask & XCB_CONFIG_WINDOW_STACK_MODE)
        values[count++] = request.stack_mode;
    xcb_configure_window(m_connection, request.window, mask, values);
    xcb_flush(m_connection);
}

// Each round handles what has arrived, then tests done(), and sleeps only when nothing is left in
// the queues. done() is therefore tested at least once, even when the deadline has already passed.
bool XSession::pumpUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    for (;;) {
        bool drewSomething = false;
        // The source of events is a parameter because the two in use differ: xcb_poll_for_event
        // may read the socket, while xcb_poll_for_queued_event takes only what xcb has already
        // read. Each event is owned here and freed after handling.
        const auto handleAll = [&](xcb_generic_event_t* (*next)(xcb_connection_t*)) {
            bool handled = false;
            while (xcb_generic_event_t* event = next(m_connection)) {
                const uint8_t type = event->response_type & 0x7f;
                drewSomething |= type == m_damageEvent;
                // Type 0 is an error from a request sent without a check, such as selecting events
                // on a window that has just gone. It is dropped, but still counts as something
                // handled.
                if (type != 0) {
                    handle(event, Clock::now());
                }
                free(event);
                handled = true;
            }
            return handled;
        };
        handleAll(xcb_poll_for_event);
        // Looking for replies reads the socket too; what it queued must be
        // handled now, as poll() below would not see it.
        collectNames();
        handleAll(xcb_poll_for_queued_event);
        if (drewSomething) {
            // The root damage is only a source of events: empty it so the
            // server does not keep growing a region for us.
            xcb_damage_subtract(m_connection, m_damage, XCB_NONE, XCB_NONE);
        }
        if (done()) {
            return true;
        }
        if (broken()) {
            return false;
        }
        // Writing may read as well (xcb reads while it waits to write), so
        // look at the queues once more before sleeping on the socket.
        xcb_flush(m_connection);
        const size_t waitingNames = m_nameRequests.size();
        collectNames();
        // A shorter list means that a name has reached the tracker, which done() may be waiting
        // for. Either change starts a new round instead of a sleep.
        if (handleAll(xcb_poll_for_queued_event) || m_nameRequests.size() != waitingNames) {
            continue;
        }
        const int wait = msUntil(deadline);
        if (wait == 0) {
            return false;
        }
        pollfd readable{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        // The result is not needed: after data, a timeout or an interrupted call, the next round
        // looks at the queues and the deadline again.
        poll(&readable, 1, wait);
    }
}

void XSession::pressButton(int x, int y) {
    // Only the observer moves the pointer, so a motion to where it already is
    // can be left out; the server traces the window under it on each motion.
    if (!m_pointerAt || m_pointerAt->first != x || m_pointerAt->second != y) {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root,
                            static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
        m_pointerAt = {x, y};
    }
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    xcb_flush(m_connection);
}

void XSession::releaseButton() {
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    xcb_flush(m_connection);
}

void XSession::pressKey(uint32_t keysym) {
    // The table holds the symbols keys give without modifiers, and no modifier is pressed here. A
    // symbol that needs Shift on the current layout is therefore not found and raises the
    // exception.
    auto it = std::find_if(m_keycodes.begin(), m_keycodes.end(),
                           [keysym](const KeyCodes& key) { return key.keysym == keysym; });
    if (it == m_keycodes.end()) {
        throw std::runtime_error("no key produces keysym " + std::to_string(keysym));
    }
    xcb_test_fake_input(m_connection, XCB_KEY_PRESS, it->keycode, XCB_CURRENT_TIME, m_root, 0, 0,
                        0);
    xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, it->keycode, XCB_CURRENT_TIME, m_root, 0, 0,
                        0);
    xcb_flush(m_connection);
}

void XSession::refreshFocus() {
    auto reply =
        own(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (reply) {
        // The focus may also be on nothing, on the root or on a window inside a top-level; none of
        // these is in the tracker, so they give 0. Without a reply the last known focus stays.
        m_focus = m_tracker.find(reply->focus) != nullptr ? reply->focus : 0;
    }
}

// The tracker is not touched here; it learns the new position from the ConfigureNotify that
// follows, so a caller has to pump events before reading it.
void XSession::moveWindow(WindowId window, int x, int y) {
    const uint32_t where[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, where);
    xcb_flush(m_connection);
}

// This is a request that the client may answer in its own way, so the window stays in the tracker
// until its destruction is reported.
void XSession::sendDeleteWindow(WindowId window) {
    const xcb_client_message_event_t message =
        x11test::protocolMessage(m_protocols, window, m_protocols.deleteWindow);
    x11test::sendEvent(m_connection, window, &message);
    xcb_flush(m_connection);
}

bool XSession::ping(WindowId window, Clock::time_point deadline) {
    // The ping's time stamp field carries a counter of ours, which the
    // client sends back unchanged.
    const uint32_t serial = m_nextPing++;
    const xcb_client_message_event_t message = x11test::pingMessage(m_protocols, window, serial);
    x11test::sendEvent(m_connection, window, &message);
    xcb_flush(m_connection);
    return pumpUntil([&] { return m_lastPingAnswered >= serial; }, deadline);
}

std::optional<ServerUse> XSession::serverUse(WindowId anyResourceOfClient) {
    if (!m_hasResource) {
        return std::nullopt;
    }
    const xcb_res_resource_id_spec_t everything{0, 0};
    // Any resource id will do, because the server derives the owning client from it. The three
    // queries are sent together and share one wait; if one fails, nothing is returned rather than
    // partly filled figures.
    auto pixmapCookie = xcb_res_query_client_pixmap_bytes(m_connection, anyResourceOfClient);
    auto countCookie = xcb_res_query_client_resources(m_connection, anyResourceOfClient);
    auto bytesCookie =
        xcb_res_query_resource_bytes(m_connection, anyResourceOfClient, 1, &everything);
    auto pixmaps =
        own(xcb_res_query_client_pixmap_bytes_reply(m_connection, pixmapCookie, nullptr));
    auto counts = own(xcb_res_query_client_resources_reply(m_connection, countCookie, nullptr));
    auto bytes = own(xcb_res_query_resource_bytes_reply(m_connection, bytesCookie, nullptr));
    if (!pixmaps || !counts || !bytes) {
        return std::nullopt;
    }
    ServerUse use;
    // The byte count comes as two 32-bit halves. An overflow of 1 with 4096 bytes makes
    // 4294971392. The cast before the shift matters, as shifting a 32-bit value by 32 is
    // undefined.
    use.pixmapBytes = static_cast<int64_t>(pixmaps->bytes) +
                      (static_cast<int64_t>(pixmaps->bytes_overflow) << 32);
    // The list names only the types the client holds, so a type that does not appear keeps its
    // initial count of 0.
    for (auto it = xcb_res_query_client_resources_types_iterator(counts.get()); it.rem > 0;
         xcb_res_type_next(&it)) {
        if (it.data->resource_type == m_pixmapType) {
            use.pixmaps = it.data->count;
        } else if (it.data->resource_type == m_windowType) {
            use.windows = it.data->count;
        }
    }
    for (auto it = xcb_res_query_resource_bytes_sizes_iterator(bytes.get()); it.rem > 0;
         xcb_res_resource_size_value_next(&it)) {
        use.resourceBytes += it.data->size.bytes;
    }
    return use;
}

}  // namespace observe
