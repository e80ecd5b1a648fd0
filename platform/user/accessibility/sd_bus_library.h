// The D-Bus library (sd-bus of libsystemd), loaded when the program first
// looks for an accessibility bus and only when there is a bus to connect to:
// a program that never meets one never loads it, so accessibility costs
// nothing at start-up. Only its header is used at build time.
#pragma once

#include <systemd/sd-bus.h>

namespace user::accessibility {

#define TAMSERY_SD_BUS_FUNCTIONS(X)     \
    X(sd_bus_new)                       \
    X(sd_bus_open_user)                 \
    X(sd_bus_set_address)               \
    X(sd_bus_set_bus_client)            \
    X(sd_bus_set_trusted)               \
    X(sd_bus_start)                     \
    X(sd_bus_get_fd)                    \
    X(sd_bus_get_events)                \
    X(sd_bus_get_timeout)               \
    X(sd_bus_process)                   \
    X(sd_bus_is_open)                   \
    X(sd_bus_close)                     \
    X(sd_bus_unref)                     \
    X(sd_bus_get_unique_name)           \
    X(sd_bus_call_method_async)         \
    X(sd_bus_match_signal_async)        \
    X(sd_bus_add_object_vtable)         \
    X(sd_bus_add_fallback_vtable)       \
    X(sd_bus_send)                      \
    X(sd_bus_slot_unref)                \
    X(sd_bus_message_new_signal)        \
    X(sd_bus_message_new_method_return) \
    X(sd_bus_message_unref)             \
    X(sd_bus_message_append)            \
    X(sd_bus_message_append_basic)      \
    X(sd_bus_message_open_container)    \
    X(sd_bus_message_close_container)   \
    X(sd_bus_message_read)              \
    X(sd_bus_message_read_basic)        \
    X(sd_bus_message_enter_container)   \
    X(sd_bus_message_exit_container)    \
    X(sd_bus_message_skip)              \
    X(sd_bus_message_peek_type)         \
    X(sd_bus_message_get_path)          \
    X(sd_bus_message_get_sender)        \
    X(sd_bus_message_is_method_error)   \
    X(sd_bus_error_set)

// The start of a vtable, as SD_BUS_VTABLE_START writes it but without the
// library's format marker, a variable that a program loading the library at
// run time cannot refer to: the library reads such a table as one whose
// members carry no parameter names, which these do not.
#define TAMSERY_SD_BUS_VTABLE_START(flags_)                    \
    {                                                          \
        .type = _SD_BUS_VTABLE_START, .flags = flags_,         \
        .x = {.start = {.element_size = sizeof(sd_bus_vtable), \
                        .features = 0,                         \
                        .vtable_format_reference = nullptr}},  \
    }

struct SdBus {
#define TAMSERY_DECLARE_SD_BUS(name) decltype(&::name) name;
    TAMSERY_SD_BUS_FUNCTIONS(TAMSERY_DECLARE_SD_BUS)
#undef TAMSERY_DECLARE_SD_BUS
};

// The library's functions, loaded on the first call; null when the library
// or one of them is missing (then there is no accessibility, silently).
const SdBus* sdBus();

}  // namespace user::accessibility
