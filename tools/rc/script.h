// What the parser makes of a resource script: resources with their header
// fields and bodies, ready for the .res writer.
#pragma once

#include <cstdint>
#include <variant>

#include "platform/resfmt/dialog_template.h"
#include "platform/resfmt/fields.h"
#include "platform/resfmt/string_table.h"

namespace rc {

struct Resource {
    resfmt::Name type;
    resfmt::Name name;
    std::uint16_t language = 0;
    std::uint16_t memoryFlags = 0;
    std::uint32_t version = 0;
    std::uint32_t characteristics = 0;
    // A DIALOG's template, or one block of the string tables.
    std::variant<resfmt::DialogTemplate, resfmt::StringBlock> body;
};

}  // namespace rc
