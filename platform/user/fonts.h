// Fonts: the font handles of one window system, each standing for a font
// request interned on first use.
#pragma once

#include <memory>
#include <vector>

#include "platform/gfx/font.h"
#include "platform/user/types.h"

namespace user {

// Handle = fontTag + index.
struct FontTable {
    std::vector<gfx::FontRequest> requests;
};

// The current window system's fonts (one exists).
FontTable& fontTable();

// The font behind a handle; a null handle (or one not from this table) is
// the system font.
std::shared_ptr<const gfx::Font> fontOf(HFONT font);
// A font handle for `request`, shared by every caller asking for the same.
HFONT fontHandle(const gfx::FontRequest& request);
bool isFontHandle(const void* object);

}  // namespace user
