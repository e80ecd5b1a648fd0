// Fonts: the handles of one window system's fonts, each standing for a font
// request interned on first use, and the calls that make them.
#include "platform/user/fonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/user/window.h"
#include "platform/user/window_system.h"

namespace user {
namespace {

// A font handle is fontTag + index; the top byte keeps font handles apart
// from brushes, whose handles are small numbers or carry tag 0x01.
constexpr std::uintptr_t fontTag = 0x02000000;
constexpr std::uintptr_t tagMask = 0xFF000000;

}  // namespace

bool isFontHandle(const void* object) {
    return (reinterpret_cast<std::uintptr_t>(object) & tagMask) == fontTag;
}

std::shared_ptr<const gfx::Font> fontOf(HFONT font) {
    const auto value = reinterpret_cast<std::uintptr_t>(font);
    if (isFontHandle(font) && WindowSystem::current()) {
        const std::vector<gfx::FontRequest>& table = fontTable().requests;
        if ((value & ~tagMask) < table.size())
            return gfx::FontLibrary::instance().open(table[value & ~tagMask]);
    }
    return gfx::FontLibrary::instance().open(gfx::systemFontRequest());
}

void prepareFonts() {
    const gfx::FontRequest dialog = gfx::dialogFontRequest();
    gfx::FontLibrary::instance().prepare(
        {gfx::systemFontRequest(), dialog, {dialog.face, dialog.pixelSize, gfx::FontWeight::Bold}});
}

HFONT fontHandle(const gfx::FontRequest& request) {
    if (!WindowSystem::current())
        return nullptr;
    std::vector<gfx::FontRequest>& table = fontTable().requests;
    auto it = std::find(table.begin(), table.end(), request);
    if (it == table.end())
        it = table.insert(table.end(), request);
    return reinterpret_cast<HFONT>(fontTag + static_cast<std::uintptr_t>(it - table.begin()));
}

}  // namespace user

HFONT CreateFontIndirect(const LOGFONT* font) {
    if (!font)
        return nullptr;
    gfx::FontRequest request;
    request.face =
        std::string(font->lfFaceName, strnlen(font->lfFaceName, sizeof font->lfFaceName));
    // Negative heights are the em size; positive ones the cell height, which
    // for the sans faces in use is about 1.15 em.
    if (font->lfHeight < 0)
        request.pixelSize = -font->lfHeight;
    else if (font->lfHeight > 0)
        request.pixelSize = static_cast<int>(std::lround(font->lfHeight / 1.15));
    else
        request.pixelSize = gfx::dialogFontRequest().pixelSize;
    request.weight = font->lfWeight >= 600 ? gfx::FontWeight::Bold : gfx::FontWeight::Normal;
    return user::fontHandle(request);
}

BOOL DeleteObject(HGDIOBJ object) {
    // Fonts are interned and brushes are values: nothing to free.
    return object ? TRUE : FALSE;
}

HGDIOBJ GetStockObject(int which) {
    switch (which) {
        case SYSTEM_FONT:
            return user::fontHandle(gfx::systemFontRequest());
        case DEFAULT_GUI_FONT:
            return user::fontHandle(gfx::dialogFontRequest());
        default:
            return nullptr;
    }
}
