// What the parser makes of a resource script: resources with their header
// fields and bodies, ready for the .res writer.
#pragma once

#include <cstdint>

#include "platform/resfmt/dialog_template.h"
#include "platform/resfmt/fields.h"

namespace rc {

struct Resource {
    resfmt::Name type;
    resfmt::Name name;
    std::uint16_t language = 0;
    std::uint16_t memoryFlags = 0;
    std::uint32_t version = 0;
    std::uint32_t characteristics = 0;
    resfmt::DialogTemplate dialog;  // the body; every supported resource is a dialog
};

}  // namespace rc
