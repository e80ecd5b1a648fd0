// The AT-SPI interfaces over sd-bus: one fallback vtable per interface under
// the accessible objects' path, its look-up deciding which windows have it.
// Every handler answers with a reply or an error; a malformed call (bad
// signature, unknown path or member) is refused by the library itself.
#include "platform/user/accessibility/server.h"

#include <clocale>
#include <cstdint>
#include <utility>

#include "platform/user/accessibility/actions.h"
#include "platform/user/window.h"

namespace user::accessibility {

namespace {

// Answers bus calls about the window tree and turns window changes into bus signals. The Server
// constructor registers the tables; for a call below the objects' prefix the library first asks a
// find function whether the path has the interface, then runs a Handlers function, which resolves
// the path again and replies. Clicks and focus requests are only queued there, and runRequests
// carries them out later. In the other direction windowChanged maps a change to events, and emit
// drops those no listener wants. The Server travels as userdata through all of it.
constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* componentInterface = "org.a11y.atspi.Component";
constexpr const char* actionInterface = "org.a11y.atspi.Action";
constexpr const char* applicationInterface = "org.a11y.atspi.Application";
constexpr const char* cacheInterface = "org.a11y.atspi.Cache";
constexpr const char* objectEvents = "org.a11y.atspi.Event.Object";
constexpr const char* windowEvents = "org.a11y.atspi.Event.Window";
constexpr const char* focusEvents = "org.a11y.atspi.Event.Focus";
constexpr const char* cachePath = "/org/a11y/atspi/cache";
constexpr const char* invalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* unknownObject = "org.freedesktop.DBus.Error.UnknownObject";

constexpr const char* toolkitName = "tamsery";
constexpr const char* atspiVersion = "2.1";

constexpr const char* clickName = "click";
constexpr const char* clickDescription = "Clicks the button";

// The layers of Component.GetLayer.
constexpr std::uint32_t widgetLayer = 3;
constexpr std::uint32_t windowLayer = 7;
// The relation of Accessible.GetRelationSet.
constexpr std::uint32_t subwindowOfRelation = 12;

Server& serverOf(void* userdata) {
    return *static_cast<Server*>(userdata);
}

// A message reference that is given up at the end of its scope.
class Message {
  public:
    Message(const SdBus& sd, sd_bus_message* message) : m_sd(sd), m_message(message) {}
    ~Message() {
        if (m_message)
            m_sd.sd_bus_message_unref(m_message);
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    sd_bus_message* get() const { return m_message; }
    // A library call writes a new reference here without releasing an old one, so this is for a
    // Message that still holds null, as in reply and emit.
    sd_bus_message** out() { return &m_message; }

  private:
    const SdBus& m_sd;
    sd_bus_message* m_message;
};

// This list must agree with findObject, findWindow and findButton: a name given here that the
// look-up refuses would send clients to an interface that answers with an error.
std::vector<std::string> interfacesOf(Object object) {
    std::vector<std::string> names{accessibleInterface};
    if (!object) {
        names.emplace_back(applicationInterface);
        return names;
    }
    names.emplace_back(componentInterface);
    if (clicks(object))
        names.emplace_back(actionInterface);
    return names;
}

std::string localeName() {
    // A null second argument only asks for the current locale and changes nothing.
    const char* name = std::setlocale(LC_MESSAGES, nullptr);
    return validUtf8(name ? name : "C");
}

std::string accessibleId(Object object) {
    // Top-level windows have a null parent here and so get no id; a control whose id is 0 also
    // gives an empty string.
    const int id = object && parentOf(object) ? GetDlgCtrlID(object) : 0;
    return id ? std::to_string(id) : std::string();
}

// The visible top-level windows' index order, at which `window` stands or
// would stand: where it went from or comes to in the application's children.
int rootIndexOf(HWND window) {
    int index = 0;
    // Counts the visible handles below the window's own, in the order childrenOf sorts by. With
    // 10, 20 and 40 visible, window 30 gets index 2 both just before it appears and just after it
    // has gone. If that sort order changes, this comparison must change with it.
    for (HWND w : childrenOf(nullptr)) {
        if (reinterpret_cast<std::uintptr_t>(w) >= reinterpret_cast<std::uintptr_t>(window))
            break;
        ++index;
    }
    return index;
}

// These names are sent as the detail of StateChanged and are also matched against the listeners'
// third part, so changing one changes what tools receive and what they can subscribe to.
const char* stateName(State state) {
    switch (state) {
        case State::Active:
            return "active";
        case State::Enabled:
            return "enabled";
        case State::Focusable:
            return "focusable";
        case State::Focused:
            return "focused";
        case State::Iconified:
            return "iconified";
        case State::Modal:
            return "modal";
        case State::Resizable:
            return "resizable";
        case State::Sensitive:
            return "sensitive";
        case State::Showing:
            return "showing";
        case State::Visible:
            return "visible";
        case State::IsDefault:
            return "is-default";
    }
    return "invalid";
}

// "StateChanged" as event names spell it: "state-changed".
std::string dashed(const char* member) {
    std::string out;
    for (const char* c = member; *c; ++c) {
        if (*c >= 'A' && *c <= 'Z') {
            // The first capital gets no dash, so "Focus" becomes "focus" and not "-focus".
            if (!out.empty())
                out += '-';
            out += static_cast<char>(*c - 'A' + 'a');
        } else {
            out += *c;
        }
    }
    return out;
}

// Builds the name that listeners are matched against: the Object interface, "StateChanged" and
// "focused" give "object:state-changed:focused", and a window event without a detail gives, for
// example, "window:activate".
std::string eventName(const char* interface, const char* member, const char* detail) {
    std::string_view kind = interface;
    kind.remove_prefix(kind.rfind('.') + 1);
    std::string name = dashed(std::string(kind).c_str());
    name += ':';
    // The focus class has a single event, named by its class alone.
    if (name != "focus:") {
        name += dashed(member);
        if (*detail) {
            name += ':';
            name += detail;
        }
    }
    return name;
}

}  // namespace

// The method and property handlers. Each looks its object up again from the
// path: the look-up that let the call through has checked it a moment ago.
struct Handlers {
    // The pointer is the Server passed at registration; the find functions hand it on unchanged,
    // so the cast in serverOf holds for every table.
    static const SdBus& sd(void* userdata) { return serverOf(userdata).m_sd; }

    // sd_bus_error_set returns a negative value for an error it has set. Returned from a handler,
    // it makes the library send that error as the answer, so no reply message may be sent as well.
    static int refuse(void* userdata, sd_bus_error* error, const char* name, const char* text) {
        return sd(userdata).sd_bus_error_set(error, name, text);
    }

    // There are three outcomes: empty when the path names nothing, null for the application, or a
    // window. Handlers that need a window must test for both of the first two.
    static std::optional<Object> objectOf(void* userdata, sd_bus_message* m) {
        const char* path = sd(userdata).sd_bus_message_get_path(m);
        return path ? objectOfPath(path) : std::nullopt;
    }

    static int appendReference(void* userdata, sd_bus_message* m, const Reference& reference) {
        return sd(userdata).sd_bus_message_append(m, "(so)", reference.bus.c_str(),
                                                  reference.path.c_str());
    }

    static Reference parentReference(void* userdata, Object object) {
        Server& server = serverOf(userdata);
        // The application's parent lies outside this process and is kept in m_parent; while its
        // path is empty, the null reference stands in. Top-level windows get the application's
        // root as their parent through referenceTo(nullptr).
        if (!object)
            return server.m_parent.path.empty() ? server.nullReference() : server.m_parent;
        return server.referenceTo(parentOf(object));
    }

    // Replies with what `append` adds to the reply.
    template <typename Append>
    static int reply(sd_bus_message* call, void* userdata, Append append) {
        // Each step runs only if the one before it succeeded, and the first negative result goes
        // back to the library. Message drops the reference on every way out, sent or not. The null
        // bus given to sd_bus_send means the one the message belongs to.
        const SdBus& bus = sd(userdata);
        Message out(bus, nullptr);
        int r = bus.sd_bus_message_new_method_return(call, out.out());
        if (r >= 0)
            r = append(out.get());
        if (r >= 0)
            r = bus.sd_bus_send(nullptr, out.get(), nullptr);
        return r;
    }

    // What sd-bus is given of a computed value: strings as C strings.
    static const char* wire(const std::string& text) { return text.c_str(); }
    // Everything that is not a string passes through by value. The string overload above is needed
    // because the append call is variadic and takes char pointers, not string objects.
    template <typename T>
    static T wire(T value) {
        return value;
    }

    // Replies to a call on an object with what `compute` makes of it, of
    // D-Bus type `type`; an error when the path names nothing.
    template <typename Compute>
    static int answer(sd_bus_message* m, void* userdata, sd_bus_error* error, const char* type,
                      Compute compute) {
        const std::optional<Object> object = objectOf(userdata, m);
        if (!object)
            return refuse(userdata, error, unknownObject, "no such object");
        // Kept in a local because wire may hand out a pointer into it, which has to stay good
        // until the append inside the lambda is done.
        const auto value = compute(*object);
        return reply(m, userdata, [&](sd_bus_message* out) {
            return sd(userdata).sd_bus_message_append(out, type, wire(value));
        });
    }

    // The same for a property read of the object at `path`.
    template <typename Compute>
    static int property(const char* path, sd_bus_message* out, void* userdata, sd_bus_error* error,
                        const char* type, Compute compute) {
        const std::optional<Object> object = objectOfPath(path);
        if (!object)
            return refuse(userdata, error, unknownObject, "no such object");
        // The computed value is a temporary that lives to the end of this full expression, so a
        // pointer taken from it by wire outlasts the append. Storing wire's result first and
        // appending later would leave it dangling.
        return sd(userdata).sd_bus_message_append(out, type, wire(compute(*object)));
    }

    // --- Accessible

    static int getName(sd_bus*, const char* path, const char*, const char*, sd_bus_message* out,
                       void* userdata, sd_bus_error* error) {
        return property(path, out, userdata, error, "s", nameOf);
    }

    // Serves Description and HelpText, which are the same for every object, so the path is not
    // resolved.
    static int getEmpty(sd_bus*, const char*, const char*, const char*, sd_bus_message* out,
                        void* userdata, sd_bus_error*) {
        return sd(userdata).sd_bus_message_append(out, "s", "");
    }

    // A reference is two strings, which the single value of property() cannot carry, so the
    // look-up is written out here.
    static int getParent(sd_bus*, const char* path, const char*, const char*, sd_bus_message* out,
                         void* userdata, sd_bus_error* error) {
        const std::optional<Object> object = objectOfPath(path);
        if (!object)
            return refuse(userdata, error, unknownObject, "no such object");
        return appendReference(userdata, out, parentReference(userdata, *object));
    }

    // The count comes from the same list GetChildren sends, so the two agree as long as no window
    // changes between the calls.
    static int getChildCount(sd_bus*, const char* path, const char*, const char*,
                             sd_bus_message* out, void* userdata, sd_bus_error* error) {
        return property(path, out, userdata, error, "i", [](Object object) {
            return static_cast<std::int32_t>(childrenOf(object).size());
        });
    }

    static int getLocale(sd_bus*, const char*, const char*, const char*, sd_bus_message* out,
                         void* userdata, sd_bus_error*) {
        return sd(userdata).sd_bus_message_append(out, "s", localeName().c_str());
    }

    static int getAccessibleId(sd_bus*, const char* path, const char*, const char*,
                               sd_bus_message* out, void* userdata, sd_bus_error* error) {
        return property(path, out, userdata, error, "s", accessibleId);
    }

    static int getChildAtIndex(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        const std::optional<Object> object = objectOf(userdata, m);
        std::int32_t index = 0;
        if (!object)
            return refuse(userdata, error, unknownObject, "no such object");
        if (int r = sd(userdata).sd_bus_message_read(m, "i", &index); r < 0)
            return r;
        // The list is built anew for every call. A client that walks by index while windows open
        // or close can therefore meet a child twice or miss one; GetChildren gives one consistent
        // list.
        const std::vector<Object> children = childrenOf(*object);
        // With three children the indices 0 to 2 are accepted; an object without children refuses
        // every index.
        if (index < 0 || static_cast<std::size_t>(index) >= children.size())
            return refuse(userdata, error, invalidArgs, "no child at that index");
        const Reference child = serverOf(userdata).referenceTo(children[index]);
        return reply(m, userdata,
                     [&](sd_bus_message* out) { return appendReference(userdata, out, child); });
    }

    static int getChildren(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        const std::optional<Object> object = objectOf(userdata, m);
        if (!object)
            return refuse(userdata, error, unknownObject, "no such object");
        const std::vector<Object> children = childrenOf(*object);
        return reply(m, userdata, [&](sd_bus_message* out) {
            const SdBus& bus = sd(userdata);
            int r = bus.sd_bus_message_open_container(out, 'a', "(so)");
            for (Object child : children) {
                // After a failed append the loop still runs to its end but adds nothing, and the
                // container is left open because the message will not be sent.
                if (r >= 0)
                    r = appendReference(userdata, out, serverOf(userdata).referenceTo(child));
            }
            return r < 0 ? r : bus.sd_bus_message_close_container(out);
        });
    }

    static int getIndexInParent(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        return answer(m, userdata, error, "i",
                      [](Object object) { return std::int32_t{indexInParent(object)}; });
    }

    static int getRelationSet(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        const std::optional<Object> object = objectOf(userdata, m);
        if (!object)
            return refuse(userdata, error, unknownObject, "no such object");
        // A relation exists only for a top-level window with an owner, such as a dialog opened
        // over a frame. Everything else answers with an empty array, not an error.
        HWND owner = subwindowOf(*object);
        return reply(m, userdata, [&](sd_bus_message* out) {
            const SdBus& bus = sd(userdata);
            int r = bus.sd_bus_message_open_container(out, 'a', "(ua(so))");
            if (owner && r >= 0) {
                const Reference target = serverOf(userdata).referenceTo(owner);
                // The 1 after the relation's number is the element count of the inner array; the
                // bus name and path that follow are its one element.
                r = bus.sd_bus_message_append(out, "(ua(so))", subwindowOfRelation, 1,
                                              target.bus.c_str(), target.path.c_str());
            }
            return r < 0 ? r : bus.sd_bus_message_close_container(out);
        });
    }

    static int getRole(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        return answer(m, userdata, error, "u",
                      [](Object object) { return static_cast<std::uint32_t>(roleOf(object)); });
    }

    static int getRoleName(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        // Copied into a string because roleName gives a string_view, which has no C string
        // overload of wire and could not go through the variadic append.
        return answer(m, userdata, error, "s",
                      [](Object object) { return std::string(roleName(roleOf(object))); });
    }

    static int getState(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        const std::optional<Object> object = objectOf(userdata, m);
        if (!object)
            return refuse(userdata, error, unknownObject, "no such object");
        const StateSet states = statesOf(*object);
        return reply(m, userdata, [&](sd_bus_message* out) {
            // The 2 is the array's element count. States 0 to 31 are in the first word and the
            // rest in the second, so IsDefault, 39, is bit 7 of the second word.
            return sd(userdata).sd_bus_message_append(out, "au", 2, states.word(0), states.word(1));
        });
    }

    static int getAttributes(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        // For an array type the argument after the signature is the number of entries, so this 0
        // makes an empty dictionary.
        return answer(m, userdata, error, "a{ss}", [](Object) { return 0; });
    }

    static int getApplication(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        // The answer is the same for every object, but a path whose window is gone must still be
        // refused.
        if (!objectOf(userdata, m))
            return refuse(userdata, error, unknownObject, "no such object");
        const Reference root = serverOf(userdata).referenceTo(nullptr);
        return reply(m, userdata,
                     [&](sd_bus_message* out) { return appendReference(userdata, out, root); });
    }

    static int getInterfaces(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        const std::optional<Object> object = objectOf(userdata, m);
        if (!object)
            return refuse(userdata, error, unknownObject, "no such object");
        const std::vector<std::string> names = interfacesOf(*object);
        return reply(m, userdata, [&](sd_bus_message* out) {
            const SdBus& bus = sd(userdata);
            int r = bus.sd_bus_message_open_container(out, 'a', "s");
            for (const std::string& name : names) {
                if (r >= 0)
                    r = bus.sd_bus_message_append(out, "s", name.c_str());
            }
            return r < 0 ? r : bus.sd_bus_message_close_container(out);
        });
    }

    // --- Component

    static std::optional<CoordType> readCoordType(void* userdata, sd_bus_message* m) {
        std::uint32_t type = 0;
        // A failed read and a number outside CoordType both come back as empty, and the callers
        // turn either into InvalidArgs.
        if (sd(userdata).sd_bus_message_read(m, "u", &type) < 0)
            return std::nullopt;
        return coordTypeOf(type);
    }

    // Reads (x, y, coord_type) and gives the point in screen device pixels.
    static std::optional<gfx::Point> readPoint(void* userdata, sd_bus_message* m, HWND window) {
        std::int32_t x = 0;
        std::int32_t y = 0;
        // Reading moves through the message, so x and y must be taken before the coordinate type,
        // in the order of the "iiu" signature.
        if (sd(userdata).sd_bus_message_read(m, "ii", &x, &y) < 0)
            return std::nullopt;
        const std::optional<CoordType> type = readCoordType(userdata, m);
        if (!type)
            return std::nullopt;
        return toScreen(window, {x, y}, *type);
    }

    static int contains(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        const std::optional<Object> window = objectOf(userdata, m);
        // The first test catches a path that names nothing, the second the application, which has
        // no rectangle. The other Component handlers that use a window's geometry repeat it.
        if (!window || !*window)
            return refuse(userdata, error, unknownObject, "no such object");
        const std::optional<gfx::Point> point = readPoint(userdata, m, *window);
        if (!point)
            return refuse(userdata, error, invalidArgs, "bad point or coordinate type");
        // readPoint has already brought the point to screen pixels, so the rectangle must be in
        // screen coordinates too. The result is an int because that is what the library reads for
        // a "b" argument.
        const int inside = extentsOf(*window, CoordType::Screen).contains(*point) ? 1 : 0;
        return reply(m, userdata, [&](sd_bus_message* out) {
            return sd(userdata).sd_bus_message_append(out, "b", inside);
        });
    }

    static int getAccessibleAtPoint(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        const std::optional<Object> window = objectOf(userdata, m);
        if (!window || !*window)
            return refuse(userdata, error, unknownObject, "no such object");
        const std::optional<gfx::Point> point = readPoint(userdata, m, *window);
        if (!point)
            return refuse(userdata, error, invalidArgs, "bad point or coordinate type");
        HWND child = childAt(*window, *point);
        Server& server = serverOf(userdata);
        // A point over the window itself but over no visible child gives the null reference, not
        // the window and not an error. A client goes deeper by asking the child it was given.
        const Reference found = child ? server.referenceTo(child) : server.nullReference();
        return reply(m, userdata,
                     [&](sd_bus_message* out) { return appendReference(userdata, out, found); });
    }

    static int getExtents(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        const std::optional<Object> window = objectOf(userdata, m);
        if (!window || !*window)
            return refuse(userdata, error, unknownObject, "no such object");
        const std::optional<CoordType> type = readCoordType(userdata, m);
        if (!type)
            return refuse(userdata, error, invalidArgs, "bad coordinate type");
        const gfx::Rect r = extentsOf(*window, *type);
        return reply(m, userdata, [&](sd_bus_message* out) {
            // The last two numbers are width and height, not the right and bottom edges: a window
            // from 10 to 110 across sends 10 and 100.
            return sd(userdata).sd_bus_message_append(out, "(iiii)", r.left, r.top, r.width(),
                                                      r.height());
        });
    }

    static int getPosition(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        const std::optional<Object> window = objectOf(userdata, m);
        if (!window || !*window)
            return refuse(userdata, error, unknownObject, "no such object");
        const std::optional<CoordType> type = readCoordType(userdata, m);
        if (!type)
            return refuse(userdata, error, invalidArgs, "bad coordinate type");
        const gfx::Rect r = extentsOf(*window, *type);
        return reply(m, userdata, [&](sd_bus_message* out) {
            return sd(userdata).sd_bus_message_append(out, "ii", r.left, r.top);
        });
    }

    static int getSize(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        const std::optional<Object> window = objectOf(userdata, m);
        if (!window || !*window)
            return refuse(userdata, error, unknownObject, "no such object");
        // The size does not depend on the origin, so any coordinate type would do here; Screen
        // needs no second rectangle.
        const gfx::Rect r = extentsOf(*window, CoordType::Screen);
        return reply(m, userdata, [&](sd_bus_message* out) {
            return sd(userdata).sd_bus_message_append(out, "ii", r.width(), r.height());
        });
    }

    static int getLayer(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        // parentOf gives null for a top-level window even when it has an owner, so owned dialogs
        // are on the window layer as well.
        return answer(m, userdata, error, "u",
                      [](Object window) { return parentOf(window) ? widgetLayer : windowLayer; });
    }

    static int getMdiZOrder(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        return answer(m, userdata, error, "n", [](Object) { return std::int16_t{-1}; });
    }

    static int grabFocus(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        const std::optional<Object> window = objectOf(userdata, m);
        if (!window || !*window)
            return refuse(userdata, error, unknownObject, "no such object");
        // The answer is settled now but the focus moves only in runRequests, so true means that
        // the request was taken and not that the window already has the focus. Moving it here
        // could run the application's own message handlers in the middle of a bus call.
        const bool takes = takesInput(*window);
        if (takes)
            serverOf(userdata).m_requests.push_back({Server::Request::Kind::Focus, *window});
        return reply(m, userdata, [&](sd_bus_message* out) {
            return sd(userdata).sd_bus_message_append(out, "b", takes ? 1 : 0);
        });
    }

    static int getAlpha(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        // The value must be a double: the library reads a "d" argument as one, and an int literal
        // would be misread in the variadic call.
        return answer(m, userdata, error, "d", [](Object) { return 1.0; });
    }

    // Moving, sizing and scrolling windows is left to the user: refused.
    static int refuseChange(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        // The arguments are not read, which lets one handler serve methods with different
        // signatures. The client gets an ordinary reply of false instead of an error.
        return answer(m, userdata, error, "b", [](Object) { return 0; });
    }

    // --- Action: one action, "click", at index 0.

    static int readActionIndex(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        std::int32_t index = -1;
        if (int r = sd(userdata).sd_bus_message_read(m, "i", &index); r < 0)
            return r;
        // Only index 0 exists. The refusal is negative like a failed read, so callers need a
        // single r < 0 test for both.
        if (index != 0)
            return refuse(userdata, error, invalidArgs, "no action at that index");
        return 0;
    }

    // The parameter is the address of a named pointer because a string literal cannot be a
    // template argument. Each text gets its own function, which is what a table entry needs.
    template <const char* const* Text>
    static int actionText(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        if (!objectOf(userdata, m))
            return refuse(userdata, error, unknownObject, "no such object");
        if (int r = readActionIndex(m, userdata, error); r < 0)
            return r;
        return reply(m, userdata, [&](sd_bus_message* out) {
            return sd(userdata).sd_bus_message_append(out, "s", *Text);
        });
    }

    // findButton lets only clickable buttons reach this table, so the count is constant and needs
    // no look-up.
    static int getNActions(sd_bus*, const char*, const char*, const char*, sd_bus_message* out,
                           void* userdata, sd_bus_error*) {
        return sd(userdata).sd_bus_message_append(out, "i", 1);
    }

    static int getActions(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        if (!objectOf(userdata, m))
            return refuse(userdata, error, unknownObject, "no such object");
        return reply(m, userdata, [&](sd_bus_message* out) {
            // The 1 is the number of array entries, and the three strings after it make up that
            // entry: name, description and key binding.
            return sd(userdata).sd_bus_message_append(out, "a(sss)", 1, clickName, clickDescription,
                                                      "");
        });
    }

    static int doAction(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        const std::optional<Object> button = objectOf(userdata, m);
        if (!button || !*button)
            return refuse(userdata, error, unknownObject, "no such object");
        if (int r = readActionIndex(m, userdata, error); r < 0)
            return r;
        // The click itself happens once the reply is out: a blocked button
        // answers false, and its click only activates the dialog that blocks.
        const bool takes = takesInput(*button);
        // The condition is visibility, not the answer: a visible button that takes no input
        // replies false and is still queued, while a hidden one is never queued.
        if (IsWindowVisible(*button))
            serverOf(userdata).m_requests.push_back({Server::Request::Kind::Click, *button});
        return reply(m, userdata, [&](sd_bus_message* out) {
            return sd(userdata).sd_bus_message_append(out, "b", takes ? 1 : 0);
        });
    }

    // --- Application

    static int getToolkitName(sd_bus*, const char*, const char*, const char*, sd_bus_message* out,
                              void* userdata, sd_bus_error*) {
        return sd(userdata).sd_bus_message_append(out, "s", toolkitName);
    }

    static int getVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* out,
                          void* userdata, sd_bus_error*) {
        return sd(userdata).sd_bus_message_append(out, "s", TAMSERY_VERSION);
    }

    static int getAtspiVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* out,
                               void* userdata, sd_bus_error*) {
        return sd(userdata).sd_bus_message_append(out, "s", atspiVersion);
    }

    static int getId(sd_bus*, const char*, const char*, const char*, sd_bus_message* out,
                     void* userdata, sd_bus_error*) {
        return sd(userdata).sd_bus_message_append(out, "i", serverOf(userdata).m_id);
    }

    static int setId(sd_bus*, const char*, const char*, const char*, sd_bus_message* value,
                     void* userdata, sd_bus_error*) {
        std::int32_t id = 0;
        // The id changes only after a successful read, so a failed write keeps the earlier value,
        // which getId goes on reporting.
        const int r = sd(userdata).sd_bus_message_read(value, "i", &id);
        if (r >= 0)
            serverOf(userdata).m_id = id;
        return r;
    }

    static int getLocaleOf(sd_bus_message* m, void* userdata, sd_bus_error*) {
        std::uint32_t category = 0;
        if (int r = sd(userdata).sd_bus_message_read(m, "u", &category); r < 0)
            return r;
        const std::string name = localeName();
        return reply(m, userdata, [&](sd_bus_message* out) {
            return sd(userdata).sd_bus_message_append(out, "s", name.c_str());
        });
    }

    // --- Cache: every object, described at once.

    static int appendItem(void* userdata, sd_bus_message* out, Object object) {
        const SdBus& bus = sd(userdata);
        Server& server = serverOf(userdata);
        // The references and lists are held in locals since the appends below take C string
        // pointers into them.
        const Reference self = server.referenceTo(object);
        const Reference application = server.referenceTo(nullptr);
        const Reference parent = parentReference(userdata, object);
        const std::vector<std::string> names = interfacesOf(object);
        const StateSet states = statesOf(object);
        // The fields have to follow this signature in order: the object, the application, the
        // parent, index and child count, interface names, name, role, one more string and the
        // states. The same layout stands in getItems and cacheTable, so a change has to be made in
        // all three.
        int r = bus.sd_bus_message_open_container(out, 'r', "(so)(so)(so)iiassusau");
        if (r >= 0)
            r = bus.sd_bus_message_append(
                out, "(so)(so)(so)ii", self.bus.c_str(), self.path.c_str(), application.bus.c_str(),
                application.path.c_str(), parent.bus.c_str(), parent.path.c_str(),
                indexInParent(object), static_cast<std::int32_t>(childrenOf(object).size()));
        if (r >= 0)
            r = bus.sd_bus_message_open_container(out, 'a', "s");
        for (const std::string& name : names) {
            if (r >= 0)
                r = bus.sd_bus_message_append(out, "s", name.c_str());
        }
        if (r >= 0)
            r = bus.sd_bus_message_close_container(out);
        // The name's temporary string lasts until the append returns. The 2 again counts the two
        // state words that follow.
        if (r >= 0)
            r = bus.sd_bus_message_append(out, "susau", nameOf(object).c_str(),
                                          static_cast<std::uint32_t>(roleOf(object)), "", 2,
                                          states.word(0), states.word(1));
        return r < 0 ? r : bus.sd_bus_message_close_container(out);
    }

    static int getItems(sd_bus_message* m, void* userdata, sd_bus_error*) {
        return reply(m, userdata, [&](sd_bus_message* out) {
            const SdBus& bus = sd(userdata);
            int r = bus.sd_bus_message_open_container(out, 'a', "((so)(so)(so)iiassusau)");
            // The walk uses its own stack instead of recursion and starts with null, so the
            // application comes first in the reply.
            std::vector<Object> pending{nullptr};
            while (r >= 0 && !pending.empty()) {
                const Object object = pending.back();
                pending.pop_back();
                r = appendItem(userdata, out, object);
                const std::vector<Object> children = childrenOf(object);
                // Children are pushed in reverse so that the first is popped first and parents
                // come before their children. If the application has A and B, and A has C, the
                // order is application, A, C, B.
                pending.insert(pending.end(), children.rbegin(), children.rend());
            }
            return r < 0 ? r : bus.sd_bus_message_close_container(out);
        });
    }
};

namespace {

// These pointers have static storage, so their addresses can be template arguments of actionText
// in the table below.
constexpr const char* clickNameText = clickName;
constexpr const char* clickDescriptionText = clickDescription;
constexpr const char* noKeyBinding = "";

// Every member may be called by any client of the bus: the library then
// asks no one about the caller's credentials.
constexpr std::uint64_t anyCaller = SD_BUS_VTABLE_UNPRIVILEGED;

// The library checks a call against the input signature before the handler runs, so the types read
// in a handler must match its entry here. The first 0 of a property is an offset added to
// userdata; it has to stay 0 because the handlers cast that pointer to the Server. The library
// keeps using the tables after registration, which their static storage allows.
const sd_bus_vtable accessibleTable[] = {
    TAMSERY_SD_BUS_VTABLE_START(anyCaller),
    SD_BUS_PROPERTY("Name", "s", Handlers::getName, 0, 0),
    SD_BUS_PROPERTY("Description", "s", Handlers::getEmpty, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", Handlers::getParent, 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", Handlers::getChildCount, 0, 0),
    SD_BUS_PROPERTY("Locale", "s", Handlers::getLocale, 0, 0),
    SD_BUS_PROPERTY("AccessibleId", "s", Handlers::getAccessibleId, 0, 0),
    SD_BUS_PROPERTY("HelpText", "s", Handlers::getEmpty, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", Handlers::getChildAtIndex, anyCaller),
    SD_BUS_METHOD("GetChildren", "", "a(so)", Handlers::getChildren, anyCaller),
    SD_BUS_METHOD("GetIndexInParent", "", "i", Handlers::getIndexInParent, anyCaller),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", Handlers::getRelationSet, anyCaller),
    SD_BUS_METHOD("GetRole", "", "u", Handlers::getRole, anyCaller),
    SD_BUS_METHOD("GetRoleName", "", "s", Handlers::getRoleName, anyCaller),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", Handlers::getRoleName, anyCaller),
    SD_BUS_METHOD("GetState", "", "au", Handlers::getState, anyCaller),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", Handlers::getAttributes, anyCaller),
    SD_BUS_METHOD("GetApplication", "", "(so)", Handlers::getApplication, anyCaller),
    SD_BUS_METHOD("GetInterfaces", "", "as", Handlers::getInterfaces, anyCaller),
    SD_BUS_VTABLE_END,
};

// The five members that would move, size or scroll a window share refuseChange, so they exist for
// clients that look for them but answer false.
const sd_bus_vtable componentTable[] = {
    TAMSERY_SD_BUS_VTABLE_START(anyCaller),
    SD_BUS_METHOD("Contains", "iiu", "b", Handlers::contains, anyCaller),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", Handlers::getAccessibleAtPoint, anyCaller),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", Handlers::getExtents, anyCaller),
    SD_BUS_METHOD("GetPosition", "u", "ii", Handlers::getPosition, anyCaller),
    SD_BUS_METHOD("GetSize", "", "ii", Handlers::getSize, anyCaller),
    SD_BUS_METHOD("GetLayer", "", "u", Handlers::getLayer, anyCaller),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", Handlers::getMdiZOrder, anyCaller),
    SD_BUS_METHOD("GrabFocus", "", "b", Handlers::grabFocus, anyCaller),
    SD_BUS_METHOD("GetAlpha", "", "d", Handlers::getAlpha, anyCaller),
    SD_BUS_METHOD("SetExtents", "iiiiu", "b", Handlers::refuseChange, anyCaller),
    SD_BUS_METHOD("SetPosition", "iiu", "b", Handlers::refuseChange, anyCaller),
    SD_BUS_METHOD("SetSize", "ii", "b", Handlers::refuseChange, anyCaller),
    SD_BUS_METHOD("ScrollTo", "u", "b", Handlers::refuseChange, anyCaller),
    SD_BUS_METHOD("ScrollToPoint", "uii", "b", Handlers::refuseChange, anyCaller),
    SD_BUS_VTABLE_END,
};

// GetName and GetLocalizedName share one text, as the action's name is not translated. The members
// that take an index accept only 0.
const sd_bus_vtable actionTable[] = {
    TAMSERY_SD_BUS_VTABLE_START(anyCaller),
    SD_BUS_PROPERTY("NActions", "i", Handlers::getNActions, 0, 0),
    SD_BUS_METHOD("GetDescription", "i", "s", Handlers::actionText<&clickDescriptionText>,
                  anyCaller),
    SD_BUS_METHOD("GetName", "i", "s", Handlers::actionText<&clickNameText>, anyCaller),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", Handlers::actionText<&clickNameText>, anyCaller),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", Handlers::actionText<&noKeyBinding>, anyCaller),
    SD_BUS_METHOD("GetActions", "", "a(sss)", Handlers::getActions, anyCaller),
    SD_BUS_METHOD("DoAction", "i", "b", Handlers::doAction, anyCaller),
    SD_BUS_VTABLE_END,
};

// Id is the one writable property in these tables. Its own anyCaller flag is what lets an
// unprivileged client set it.
const sd_bus_vtable applicationTable[] = {
    TAMSERY_SD_BUS_VTABLE_START(anyCaller),
    SD_BUS_PROPERTY("ToolkitName", "s", Handlers::getToolkitName, 0, 0),
    SD_BUS_PROPERTY("Version", "s", Handlers::getVersion, 0, 0),
    SD_BUS_PROPERTY("AtspiVersion", "s", Handlers::getAtspiVersion, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", Handlers::getId, Handlers::setId, 0, anyCaller),
    SD_BUS_METHOD("GetLocale", "u", "s", Handlers::getLocaleOf, anyCaller),
    SD_BUS_VTABLE_END,
};

// The element type of GetItems is what appendItem builds, field for field.
const sd_bus_vtable cacheTable[] = {
    TAMSERY_SD_BUS_VTABLE_START(anyCaller),
    SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", Handlers::getItems, anyCaller),
    SD_BUS_SIGNAL("AddAccessible", "((so)(so)(so)iiassusau)", 0),
    SD_BUS_SIGNAL("RemoveAccessible", "(so)", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

// Focus and activation are read at the start so that the first change can already name the window
// that lost them. m_ok is set only after all five tables are registered. On an early return the
// slots gathered so far stay in m_slots and are released by the destructor.
Server::Server(const SdBus& sd, sd_bus* bus)
    : m_sd(sd), m_bus(bus), m_focus(GetFocus()), m_active(GetActiveWindow()) {
    struct Fallback {
        const char* interface;
        const sd_bus_vtable* table;
        sd_bus_object_find_t find;
    };
    // The prefix covers every object path below it, so the find function is what confines an
    // interface: Accessible to all objects, Component to windows, Action to clickable buttons.
    const Fallback fallbacks[] = {
        {accessibleInterface, accessibleTable, findObject},
        {componentInterface, componentTable, findWindow},
        {actionInterface, actionTable, findButton},
    };
    const std::string prefix(objectPathPrefix);
    for (const Fallback& f : fallbacks) {
        sd_bus_slot* slot = nullptr;
        if (m_sd.sd_bus_add_fallback_vtable(m_bus, &slot, prefix.c_str(), f.interface, f.table,
                                            f.find, this) < 0)
            return;
        m_slots.push_back(slot);
    }
    const std::string root(rootPath);
    sd_bus_slot* slot = nullptr;
    // The Application interface belongs to one fixed path, so it is added for that path alone and
    // needs no find function.
    if (m_sd.sd_bus_add_object_vtable(m_bus, &slot, root.c_str(), applicationInterface,
                                      applicationTable, this) < 0)
        return;
    m_slots.push_back(slot);
    // The variable is reused for the new slot; the previous one is already kept in m_slots.
    if (m_sd.sd_bus_add_object_vtable(m_bus, &slot, cachePath, cacheInterface, cacheTable, this) <
        0)
        return;
    m_slots.push_back(slot);
    m_ok = true;
}

Server::~Server() {
    // Releasing a slot takes its table off the bus. Without this the library could still call
    // handlers with a pointer to a destroyed Server.
    for (sd_bus_slot* slot : m_slots)
        m_sd.sd_bus_slot_unref(slot);
}

int Server::findObject(sd_bus*, const char* path, const char*, void* userdata, void** found,
                       sd_bus_error*) {
    // This tests the optional and not the handle in it, so the application's null passes and the
    // root path is found. Returning 0 tells the library that the path lacks the interface.
    if (!objectOfPath(path))
        return 0;
    *found = userdata;
    return 1;
}

int Server::findWindow(sd_bus*, const char* path, const char*, void* userdata, void** found,
                       sd_bus_error*) {
    const std::optional<Object> object = objectOfPath(path);
    // The second test also turns away the application, which has a path but no geometry.
    if (!object || !*object)
        return 0;
    *found = userdata;
    return 1;
}

int Server::findButton(sd_bus*, const char* path, const char*, void* userdata, void** found,
                       sd_bus_error*) {
    const std::optional<Object> object = objectOfPath(path);
    // clicks() is false for null, so the application needs no test of its own here.
    if (!object || !clicks(*object))
        return 0;
    *found = userdata;
    return 1;
}

Reference Server::referenceTo(Object object) const {
    return {m_name, pathOf(object)};
}

Reference Server::nullReference() const {
    return {m_name, std::string(nullPath)};
}

void Server::runRequests() {
    // A request may lead to calls being processed again (a loop of the
    // application's): the list is taken first.
    const std::vector<Request> requests = std::exchange(m_requests, {});
    // Requests queued while these run go into the emptied m_requests and wait for the next call.
    for (const Request& request : requests) {
        // The window may have been destroyed since its request was queued, perhaps by an earlier
        // request in this same list, such as a click that closed its dialog.
        if (!IsWindow(request.window))
            continue;
        if (request.kind == Request::Kind::Click)
            click(request.window);
        else
            focus(request.window);
    }
}

template <typename AppendData>
void Server::emit(Object source, const char* interface, const char* member, const char* detail,
                  int detail1, int detail2, AppendData appendData) {
    // Tested before anything is built, and appendData runs later still, so an event nobody wants
    // costs only the match of its name and no window text is fetched.
    if (!m_listeners.wants(eventName(interface, member, detail)))
        return;
    const std::string path = pathOf(source);
    Message signal(m_sd, nullptr);
    int r = m_sd.sd_bus_message_new_signal(m_bus, signal.out(), path.c_str(), interface, member);
    // The body has a fixed order: the detail, two integers, one variant and a dictionary.
    // appendData must therefore add exactly one variant.
    if (r >= 0)
        r = m_sd.sd_bus_message_append(signal.get(), "sii", detail, detail1, detail2);
    if (r >= 0)
        r = appendData(signal.get());
    if (r >= 0)
        r = m_sd.sd_bus_message_append(signal.get(), "a{sv}", 0);
    // No result is reported: a signal that cannot be built or sent is dropped, and the window
    // change that caused it goes on unaffected.
    if (r >= 0)
        m_sd.sd_bus_send(m_bus, signal.get(), nullptr);
}

// The new value travels as 1 or 0 in the first integer, and the state's name is the detail.
// Callers decide whether a change took place, since nothing is compared with an earlier state.
void Server::stateChanged(Object object, State state, bool value) {
    emit(object, objectEvents, "StateChanged", stateName(state), value ? 1 : 0, 0,
         [&](sd_bus_message* m) { return m_sd.sd_bus_message_append(m, "v", "i", 0); });
}

// The index is sent in the first integer and the child as the variant. The reference is made from
// the handle alone, so it also works for a window that is leaving the tree.
void Server::childrenChanged(Object parent, bool added, int index, Object child) {
    const Reference reference = referenceTo(child);
    emit(parent, objectEvents, "ChildrenChanged", added ? "add" : "remove", index, 0,
         [&](sd_bus_message* m) {
             return m_sd.sd_bus_message_append(m, "v", "(so)", reference.bus.c_str(),
                                               reference.path.c_str());
         });
}

void Server::windowEvent(HWND window, const char* member) {
    emit(window, windowEvents, member, "", 0, 0,
         [&](sd_bus_message* m) { return m_sd.sd_bus_message_append(m, "v", "s", ""); });
}

void Server::enabledChanged(HWND window, bool enabled) {
    // The window's own controls follow it, unless disabled themselves.
    std::vector<HWND> pending{window};
    while (!pending.empty()) {
        HWND w = pending.back();
        pending.pop_back();
        // A control disabled in its own right keeps its state whatever happens above it, and
        // skipping it before its children are pushed leaves out everything inside it. The window
        // itself is exempt from the test, as it has just been disabled when enabled is false.
        if (w != window && !IsWindowEnabled(w))
            continue;
        stateChanged(w, State::Enabled, enabled);
        stateChanged(w, State::Sensitive, enabled);
        const std::vector<Object> children = childrenOf(w);
        pending.insert(pending.end(), children.begin(), children.end());
    }
}

// Focus and activation: the one that had it loses it, the new one gains it.
void Server::inputChanged(HWND& remembered, HWND now, State state, const char* gained,
                          const char* lost) {
    // The argument is m_focus or m_active itself, updated before any signal is sent. A repeated
    // notice for the same window then ends at the comparison.
    HWND before = std::exchange(remembered, now);
    if (before == now)
        return;
    // The window that had it may have been destroyed meanwhile; then no loss is reported, since
    // its path would name nothing.
    if (before && IsWindow(before)) {
        stateChanged(before, state, false);
        if (lost)
            windowEvent(before, lost);
    }
    if (!now)
        return;
    stateChanged(now, state, true);
    // Focus has an event class of its own and sends it in place of a window event, which is why
    // the focus caller may pass null for both names.
    if (state == State::Focused)
        emit(now, focusEvents, "Focus", "", 0, 0,
             [&](sd_bus_message* m) { return m_sd.sd_bus_message_append(m, "v", "i", 0); });
    else
        windowEvent(now, gained);
}

void Server::windowChanged(WindowChange change, HWND window) {
    // Focus and activation are remembered whoever listens, so that the
    // next change names what lost them.
    if (change == WindowChange::Focus) {
        inputChanged(m_focus, window, State::Focused, nullptr, nullptr);
        return;
    }
    if (change == WindowChange::Activation) {
        inputChanged(m_active, window, State::Active, "Activate", "Deactivate");
        return;
    }
    // Everything below only sends events, so with no listener the work of finding parents and
    // indices is spared.
    if (m_listeners.empty() || !IsWindow(window))
        return;
    const Object parent = parentOf(window);
    switch (change) {
        case WindowChange::Created:
            // A new top-level window is not announced here: it counts as a child of the
            // application only once visible, so Shown reports it.
            if (parent)
                childrenChanged(parent, true, indexInParent(window), window);
            break;
        case WindowChange::Destroying:
            if (parent) {
                // The window still exists and is still in its parent's list at this point, so its
                // index can be looked up.
                childrenChanged(parent, false, indexInParent(window), window);
            } else if (IsWindowVisible(window)) {
                // A hidden top-level window is left out because it was not among the application's
                // children when it went.
                childrenChanged(nullptr, false, rootIndexOf(window), window);
                windowEvent(window, "Destroy");
            }
            break;
        case WindowChange::Text:
            // The listeners see this as "object:property-change:accessible-name", and the variant
            // carries the new name, read only if one of them wants it.
            emit(window, objectEvents, "PropertyChange", "accessible-name", 0, 0,
                 [&](sd_bus_message* m) {
                     return m_sd.sd_bus_message_append(m, "v", "s", nameOf(window).c_str());
                 });
            break;
        case WindowChange::Shown:
        case WindowChange::Hidden: {
            const bool shown = change == WindowChange::Shown;
            stateChanged(window, State::Visible, shown);
            // Showing is looked up instead of taken from the change: a control shown inside a
            // hidden dialog becomes Visible but is still not Showing.
            stateChanged(window, State::Showing, statesOf(window).has(State::Showing));
            if (!parent) {
                // A window just hidden is no longer in the application's list, where indexInParent
                // would give -1; rootIndexOf gives the place it had. Tools thus see a top-level
                // window created when it appears and destroyed when it is hidden.
                childrenChanged(nullptr, shown, rootIndexOf(window), window);
                windowEvent(window, shown ? "Create" : "Destroy");
            }
            break;
        }
        case WindowChange::Minimized:
        case WindowChange::Restored: {
            const bool minimized = change == WindowChange::Minimized;
            stateChanged(window, State::Iconified, minimized);
            // Only the window itself is reported here, although its controls stop or start showing
            // along with it; statesOf gives their current state when they are asked.
            stateChanged(window, State::Showing, statesOf(window).has(State::Showing));
            windowEvent(window, minimized ? "Minimize" : "Restore");
            break;
        }
        case WindowChange::Enabled:
        case WindowChange::Disabled:
            enabledChanged(window, change == WindowChange::Enabled);
            break;
        case WindowChange::Modal:
            // The change does not say whether the modal state began or ended, so the value is
            // taken from the window as it is now.
            stateChanged(window, State::Modal, statesOf(window).has(State::Modal));
            break;
        // Both have returned before the switch, so these cases are not reached.
        case WindowChange::Focus:
        case WindowChange::Activation:
            break;
    }
}

}  // namespace user::accessibility
