// Brushes as the drawing calls take them.
#pragma once

#include "platform/gfx/painter.h"
#include "platform/user/types.h"

namespace user {

// The colour a brush fills with; `isNull` says whether it fills at all.
gfx::Color brushColor(HBRUSH brush, bool* isNull = nullptr);

}  // namespace user
