// Loading libsystemd's bus functions at run time.
#include "platform/user/accessibility/sd_bus_library.h"

#include <dlfcn.h>

#include <optional>

namespace user::accessibility {

namespace {

// Opens the library and fills a table with one pointer per listed function, giving up at the first
// name not found, so callers get a complete table or null.
constexpr const char* libraryName = "libsystemd.so.0";

}  // namespace

const SdBus* sdBus() {
    // Loaded once for the process; it stays loaded.
    static const std::optional<SdBus> functions = []() -> std::optional<SdBus> {
        // RTLD_LOCAL keeps the library's symbols from resolving other modules' references. A
        // failure is remembered as well: later calls return null without trying again.
        void* library = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return std::nullopt;
        SdBus loaded{};
#define TAMSERY_RESOLVE_SD_BUS(name)                                          \
    loaded.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (!loaded.name)                                                         \
        return std::nullopt;
        TAMSERY_SD_BUS_FUNCTIONS(TAMSERY_RESOLVE_SD_BUS)
#undef TAMSERY_RESOLVE_SD_BUS
        return loaded;
    }();
    return functions ? &*functions : nullptr;
}

}  // namespace user::accessibility
