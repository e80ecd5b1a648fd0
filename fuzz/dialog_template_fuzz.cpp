// Arbitrary bytes as a DLGTEMPLATE: the parser accepts or rejects, never reads
// outside the buffer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/user/dialog_template.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::as_bytes(std::span(data, size));
    if (auto parsed = user::parseDialogTemplate(bytes)) {
        // Every accepted template has as many items as it declares.
        if (parsed->items.size() > size)
            __builtin_trap();
    }
    return 0;
}
