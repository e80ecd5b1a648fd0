// Hostile clients: bounded random calls (unknown and malformed paths,
// unknown members, wrong signatures and values, calls on windows destroyed
// meanwhile) each answered with a reply or an error while the window system
// changes under them; and bytes that are no proper message, which cost the
// client its connection and nothing else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/a11y/peer_session.h"

namespace a11y_test {
namespace {

// Throws random and malformed traffic at the bridge and checks that it keeps answering while the
// windows survive. The tables feed two generators: appendTyped fills a real method's signature
// with extreme values, and appendRandom adds arguments of unrelated types. The first test mixes
// such calls with windows being created, disabled and destroyed. The second goes below the
// library, writing hand-made bytes from rawCall to the client's socket and using RawReplies to
// spot the error that answers them.
const char* const interfaces[] = {
    "org.a11y.atspi.Accessible",
    "org.a11y.atspi.Component",
    "org.a11y.atspi.Action",
    "org.a11y.atspi.Application",
    "org.a11y.atspi.Cache",
    "org.freedesktop.DBus.Properties",
    "org.a11y.atspi.Text",
    "org.freedesktop.DBus.Introspectable",
    nullptr,
};

// Picked independently of the interface, so a real member is often asked of an interface that does
// not have it.
const char* const members[] = {
    "GetChildAtIndex",
    "GetChildren",
    "GetIndexInParent",
    "GetRelationSet",
    "GetRole",
    "GetRoleName",
    "GetLocalizedRoleName",
    "GetState",
    "GetAttributes",
    "GetApplication",
    "GetInterfaces",
    "Contains",
    "GetAccessibleAtPoint",
    "GetExtents",
    "GetPosition",
    "GetSize",
    "GetLayer",
    "GetMDIZOrder",
    "GrabFocus",
    "GetAlpha",
    "SetExtents",
    "SetPosition",
    "SetSize",
    "ScrollTo",
    "ScrollToPoint",
    "GetDescription",
    "GetName",
    "GetLocalizedName",
    "GetKeyBinding",
    "GetActions",
    "DoAction",
    "GetLocale",
    "GetItems",
    "Get",
    "GetAll",
    "Set",
    "Introspect",
    "NoSuchMember",
    "Embed",
};

// These are all well-formed D-Bus paths, so the client library can send them; what is wrong is the
// object they name. 4294967296 is one past the largest 32-bit number, and the twenty nines do not
// fit 64 bits either.
const char* const malformedPaths[] = {
    "/org/a11y/atspi/accessible/0",
    "/org/a11y/atspi/accessible/01",
    "/org/a11y/atspi/accessible/4294967296",
    "/org/a11y/atspi/accessible/99999999999999999999",
    "/org/a11y/atspi/accessible/65537x",
    "/org/a11y/atspi/accessible/root/child",
    "/org/a11y/atspi/accessible",
    "/org/a11y/atspi/null",
    "/org/a11y/atspi/cache",
    "/",
    "/org/a11y/atspi/accessible/1",
};

// The bridge's methods with their signatures, for calls whose types are
// right and whose values are hostile.
struct Method {
    const char* interface;
    const char* member;
    const char* signature;
};
// Signatures here may use i, u and s alone: appendTyped writes a string for any other letter,
// which would no longer match the method's types.
const Method methods[] = {
    {"org.a11y.atspi.Accessible", "GetChildAtIndex", "i"},
    {"org.a11y.atspi.Accessible", "GetChildren", ""},
    {"org.a11y.atspi.Accessible", "GetIndexInParent", ""},
    {"org.a11y.atspi.Accessible", "GetRelationSet", ""},
    {"org.a11y.atspi.Accessible", "GetState", ""},
    {"org.a11y.atspi.Accessible", "GetInterfaces", ""},
    {"org.a11y.atspi.Component", "Contains", "iiu"},
    {"org.a11y.atspi.Component", "GetAccessibleAtPoint", "iiu"},
    {"org.a11y.atspi.Component", "GetExtents", "u"},
    {"org.a11y.atspi.Component", "GetPosition", "u"},
    {"org.a11y.atspi.Component", "GrabFocus", ""},
    {"org.a11y.atspi.Component", "SetExtents", "iiiiu"},
    {"org.a11y.atspi.Action", "GetName", "i"},
    {"org.a11y.atspi.Action", "DoAction", "i"},
    {"org.a11y.atspi.Application", "GetLocale", "u"},
    {"org.a11y.atspi.Cache", "GetItems", ""},
    {"org.freedesktop.DBus.Properties", "Get", "ss"},
    {"org.freedesktop.DBus.Properties", "GetAll", "s"},
    {"org.freedesktop.DBus.Introspectable", "Introspect", ""},
};

const char* const strings[] = {"",
                               "org.a11y.atspi.Accessible",
                               "Name",
                               "Id",
                               "ChildCount",
                               "\xE2\x82\xAC",
                               "org.a11y.atspi.Application"};
// These serve for unsigned arguments too, where -1 turns into 4294967295 and INT_MIN into
// 2147483648.
const std::int32_t ints[] = {0, 1, -1, 2, 3, 7, INT_MAX, INT_MIN, 1000, -1000};

// Appends one argument of a random type with a random, often extreme, value.
int appendRandom(sd_bus_message* m, std::mt19937& random) {
    // Takes the table by reference to keep its array type; passed by value it would decay to a
    // pointer and std::size would not compile.
    const auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
    switch (random() % 9) {
        case 0:
            return sd_bus_message_append(m, "i", pick(ints));
        case 1:
            return sd_bus_message_append(m, "u", static_cast<std::uint32_t>(pick(ints)));
        case 2:
            return sd_bus_message_append(m, "s", pick(strings));
        case 3:
            // sd-bus reads a boolean from the argument list as an int, not as a bool, hence the
            // cast.
            return sd_bus_message_append(m, "b", static_cast<int>(random() % 2));
        case 4:
            return sd_bus_message_append(m, "o", pick(malformedPaths));
        case 5:
            return sd_bus_message_append(m, "d", -1e300);
        case 6:
            return sd_bus_message_append(m, "(ii)", pick(ints), pick(ints));
        case 7:
            // A variant takes the signature of its content first and then the content.
            return sd_bus_message_append(m, "v", "i", pick(ints));
        default:
            // An array takes its element count first, here 1, followed by that one element's
            // string and path.
            return sd_bus_message_append(m, "a(so)", 1, "", "/org/a11y/atspi/null");
    }
}

// Appends arguments of `signature` (basic types only) with hostile values.
int appendTyped(sd_bus_message* m, const char* signature, std::mt19937& random) {
    const auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
    // One argument per letter: "iiu" appends two signed numbers and an unsigned one, and an empty
    // signature appends nothing and returns 0.
    for (const char* type = signature; *type; ++type) {
        int r = 0;
        if (*type == 'i')
            r = sd_bus_message_append(m, "i", pick(ints));
        else if (*type == 'u')
            r = sd_bus_message_append(m, "u", static_cast<std::uint32_t>(pick(ints)));
        else
            r = sd_bus_message_append(m, "s", pick(strings));
        if (r < 0)
            return r;
    }
    return 0;
}

// Calls on a random path (a live window's, a destroyed window's or a
// malformed one): half of a real method with the right types and hostile
// values, half of any member with arguments of any types.
TEST(HostileCalls, RandomCallsAreAllAnsweredWhileWindowsComeAndGo) {
    // Fixed seeds make a failure repeatable, as mt19937 gives the same sequence for the same seed
    // everywhere. Adding or removing a draw shifts the sequence for the rest of the run.
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        PeerSession s;
        // With listeners registered, the window changes also send signals in between the replies.
        s.server().listeners().add(":1.9", "object:");
        s.server().listeners().add(":1.9", "window:");
        HWND frame = s.createFrame("Tamsery");
        // The frame stays at index 0 for the whole run; the destroying step and the closing checks
        // rely on that.
        std::vector<HWND> live{frame};
        std::vector<std::string> dead;
        int replies = 0;
        int errors = 0;
        for (int i = 0; i < 400; ++i) {
            // The window system changes between calls.
            switch (random() % 8) {
                case 0:
                    live.push_back(s.createButton(frame, "&Go", 1 + i, {10, 10, 90, 40}));
                    break;
                case 1:
                    live.push_back(s.createDialog(frame, "Dialog", {50, 50, 250, 200}));
                    break;
                case 2:
                    if (live.size() > 1) {
                        // Skips index 0 so that the frame is never destroyed: with three windows
                        // the remainder is 0 or 1, which gives 1 or 2.
                        const std::size_t at = 1 + random() % (live.size() - 1);
                        // The path is taken while the window still exists, since it is used later
                        // to call on a window that is gone.
                        dead.push_back(pathOf(live[at]));
                        DestroyWindow(live[at]);
                        live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
                        // Children of a destroyed dialog went with it.
                        std::erase_if(live, [](HWND w) { return !IsWindow(w); });
                    }
                    break;
                case 3:
                    // The frame may be left disabled when the run ends; the last call below must
                    // be answered all the same.
                    EnableWindow(frame, random() % 2 ? TRUE : FALSE);
                    break;
                default:
                    break;
            }
            std::string path;
            switch (random() % 4) {
                case 0:
                    path = rootPath;
                    break;
                case 1:
                    // Until a window has been destroyed there is no dead path to use, so the root
                    // takes its place.
                    path = dead.empty() ? rootPath : dead[random() % dead.size()];
                    break;
                case 2:
                    path = malformedPaths[random() % std::size(malformedPaths)];
                    break;
                default:
                    path = pathOf(live[random() % live.size()]);
                    break;
            }
            Reply reply;
            if (random() % 2) {
                const Method& method = methods[random() % std::size(methods)];
                reply = s.call(path, method.interface, method.member, [&](sd_bus_message* m) {
                    return appendTyped(m, method.signature, random);
                });
            } else {
                // May be the table's null entry, which stands for a call that names no interface.
                const char* interface = interfaces[random() % std::size(interfaces)];
                const char* member = members[random() % std::size(members)];
                // Between 0 and 4 arguments, so calls with none at all come up too.
                const unsigned arguments = random() % 5;
                reply = s.call(path, interface, member, [&](sd_bus_message* m) {
                    for (unsigned a = 0; a < arguments; ++a) {
                        if (const int r = appendRandom(m, random); r < 0)
                            return r;
                    }
                    return 0;
                });
            }
            // An error counts as an answer. What must not happen is silence, and the run stops at
            // the first call that gets none.
            ASSERT_TRUE(reply.arrived()) << path;
            (reply.isError() ? errors : replies) += 1;
        }
        // Both kinds were met: the run reached the handlers, not only the
        // library's own refusals.
        EXPECT_GT(replies, 20);
        // Both limits are far below the 400 calls made per seed, which leaves room for the mix to
        // differ between seeds.
        EXPECT_GT(errors, 40);
        EXPECT_TRUE(IsWindow(frame));
        EXPECT_FALSE(s.call(pathOf(frame), "org.a11y.atspi.Accessible", "GetRole").isError());
    }
}

// A method call written by hand: header fields path, interface, member and
// signature, then `body` as given, whatever it holds.
std::vector<std::uint8_t> rawCall(const char* path, const char* member, const char* signature,
                                  const std::vector<std::uint8_t>& body, std::uint32_t serial,
                                  std::uint32_t claimedBodyLength) {
    std::vector<std::uint8_t> out;
    // D-Bus aligns values relative to the start of the message. The buffer begins there, so its
    // size serves as the offset: at 13 bytes, pad(8) adds three zeros.
    const auto pad = [&](std::size_t to) {
        while (out.size() % to)
            out.push_back(0);
    };
    // Numbers are aligned to four bytes and written lowest byte first: 4242, or 0x1092, becomes 92
    // 10 00 00.
    const auto u32 = [&](std::uint32_t v) {
        pad(4);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // The length does not count the closing zero byte, though that byte is written.
    const auto text = [&](const char* s) {
        u32(static_cast<std::uint32_t>(std::strlen(s)));
        out.insert(out.end(), s, s + std::strlen(s));
        out.push_back(0);
    };
    // A header field is a struct aligned to eight bytes: its code, then a variant made of a
    // one-letter signature (length 1, the letter, a zero) and the value. A value of type g has a
    // single length byte and no alignment, unlike the other strings.
    const auto field = [&](std::uint8_t code, char type, const char* value) {
        pad(8);
        out.push_back(code);
        out.push_back(1);
        out.push_back(static_cast<std::uint8_t>(type));
        out.push_back(0);
        if (type == 'g') {
            out.push_back(static_cast<std::uint8_t>(std::strlen(value)));
            out.insert(out.end(), value, value + std::strlen(value));
            out.push_back(0);
        } else {
            text(value);
        }
    };
    // Little-endian, a method call, no flags (so a reply is expected), protocol version 1.
    out = {'l', 1, 0, 1};
    // The claimed length is written as given and not compared with the body, so a case can make
    // the two disagree.
    u32(claimedBodyLength);
    u32(serial);
    const std::size_t lengthAt = out.size();
    u32(0);  // the fields' array length, filled in below
    // The array's length must not count padding before its first element, so counting starts at
    // the aligned position. Here the length sits at 12, the buffer is 16 long after it, and no
    // padding is needed.
    const std::size_t fieldsStart = out.size() + (8 - out.size() % 8) % 8;
    field(1, 'o', path);
    field(2, 's', "org.a11y.atspi.Accessible");
    field(3, 's', member);
    // A message without a signature field has no body, so an empty signature is left out, not
    // written as an empty field.
    if (*signature)
        field(8, 'g', signature);
    // Taken before the padding below, because the zeros that align the body do not belong to the
    // array.
    const auto length = static_cast<std::uint32_t>(out.size() - fieldsStart);
    for (int i = 0; i < 4; ++i)
        out[lengthAt + i] = static_cast<std::uint8_t>(length >> (8 * i));
    pad(8);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Watches the client's side for an error that answers one given serial. The serial comes first so
// that a test can set it with a braced value and leave the flag false.
struct RawReplies {
    std::uint32_t serial;
    bool errorSeen = false;
    // Static because sd-bus takes a plain function; the object comes back through userdata.
    // Returning 0 lets the message go on to other handlers.
    static int filter(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<RawReplies*>(userdata);
        std::uint64_t replyTo = 0;
        // Messages that answer no call yield a negative result here and are passed over. The null
        // name accepts any error, whichever one the bridge picks.
        if (sd_bus_message_get_reply_cookie(m, &replyTo) >= 0 && replyTo == self->serial &&
            sd_bus_message_is_method_error(m, nullptr))
            self->errorSeen = true;
        return 0;
    }
};

TEST(HostileBytes, BrokenMessagesAreRefusedOrEndTheClientsConnectionAlone) {
    enum class Outcome { ErrorReply, Disconnected };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Outcome outcome;
    };
    // The bytes are built before any session exists, so the first window's path has to be known in
    // advance. The assertion in the loop stops the test if that window gets a different one.
    const std::string frame = "/org/a11y/atspi/accessible/65537";
    const std::vector<std::uint8_t> one{1, 0, 0, 0};
    // The first four are framed correctly, so the receiver can find their end and answer with an
    // error: an i needs four bytes but gets two, and a string claims 200 bytes in a body of eight.
    // The last two have no usable end, as 0x7FFFFFF0 exceeds the 128 MiB a D-Bus message may have
    // and 0xA5 is no byte-order mark.
    const Case cases[] = {
        {"an argument of the wrong type",
         rawCall(frame.c_str(), "GetChildAtIndex", "u", one, 4242, 4), Outcome::ErrorReply},
        {"an argument missing", rawCall(frame.c_str(), "GetChildAtIndex", "", {}, 4242, 0),
         Outcome::ErrorReply},
        {"a body shorter than its signature",
         rawCall(frame.c_str(), "GetChildAtIndex", "i", {1, 0}, 4242, 2), Outcome::ErrorReply},
        {"a string running past the body",
         rawCall(frame.c_str(), "GetChildAtIndex", "s", {200, 0, 0, 0, 'a', 0, 0, 0}, 4242, 8),
         Outcome::ErrorReply},
        {"a body length past every limit",
         rawCall(frame.c_str(), "GetRole", "", {}, 4242, 0x7FFFFFF0u), Outcome::Disconnected},
        {"no message at all", std::vector<std::uint8_t>(64, 0xA5), Outcome::Disconnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerSession s;
        HWND window = s.createFrame("Tamsery");
        ASSERT_EQ(pathOf(window), frame);
        RawReplies replies{4242};
        // Registered before the bytes go out, so the answer cannot be missed.
        sd_bus_add_filter(s.client(), nullptr, RawReplies::filter, &replies);
        // Writes straight to the socket, past the library, which would not build such messages
        // itself. A short write would leave a different message from the one the case describes,
        // so the full count is required.
        ASSERT_EQ(write(sd_bus_get_fd(s.client()), c.bytes.data(), c.bytes.size()),
                  static_cast<ssize_t>(c.bytes.size()));
        s.pump();
        if (c.outcome == Outcome::ErrorReply) {
            EXPECT_TRUE(replies.errorSeen);
            EXPECT_NE(s.bridge().server(), nullptr);
            // An ordinary call still gets through, which shows that the stream stayed in step
            // after the refused message.
            EXPECT_FALSE(s.call(frame, "org.a11y.atspi.Accessible", "GetRole").isError());
        } else {
            EXPECT_FALSE(replies.errorSeen);
            EXPECT_EQ(s.bridge().server(), nullptr) << "the connection is dropped";
            // Losing the connection does not start a new search for a bus.
            EXPECT_FALSE(s.bridge().watching());
        }
        // The windows carry on as before.
        EXPECT_TRUE(IsWindow(window));
        // In the disconnected cases these changes happen with no server left, and the window
        // system must take them all the same.
        SetWindowText(window, "Still here");
        EnableWindow(window, FALSE);
        s.pump();
    }
}

}  // namespace
}  // namespace a11y_test
