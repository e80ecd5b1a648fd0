// Reads and writes a DLGTEMPLATE: the header, the name fields, the font with
// DS_SETFONT, then the items, each on a DWORD boundary from the template's
// start.
#include "platform/resfmt/dialog_template.h"

#include <algorithm>
#include <utility>

#include "platform/base/styles.h"

namespace resfmt {

namespace {

// The fixed part of an item: style, extended style, four coordinates, ID.
constexpr std::size_t itemFixedSize = 18;

// Reads the fields strictly in file order, since each one starts where the last ended. Malformed
// input leaves through a FormatError, which parseDialogTemplate turns into its return value.
DialogTemplate parse(std::span<const std::byte> bytes) {
    ByteReader in(bytes, "template");
    DialogTemplate result;
    result.style = in.dword("the dialog style");
    if (result.style == extendedTemplateSignature) {
        in.fail("extended (DLGTEMPLATEEX) templates are not supported");
    }
    result.exStyle = in.dword("the dialog extended style");
    const std::uint16_t itemCount = in.word("the item count");
    result.x = in.coordinate("the dialog position");
    result.y = in.coordinate("the dialog position");
    result.cx = in.coordinate("the dialog size");
    result.cy = in.coordinate("the dialog size");
    result.menu = in.name("the menu");
    result.windowClass = in.name("the dialog class");
    result.caption = in.string("the caption");
    // Without this bit the font fields are absent, and reading them would consume the first item's
    // bytes.
    if (result.style & DS_SETFONT) {
        result.fontPointSize = in.word("the font size");
        result.fontFace = in.string("the font face");
    }
    // The count comes from the input and may be far too high, so the reservation is limited by
    // what could fit: a template of 100 bytes claiming 65535 items reserves room for 5.
    result.items.reserve(std::min<std::size_t>(itemCount, bytes.size() / itemFixedSize));
    for (std::uint16_t i = 0; i < itemCount; ++i) {
        const std::string item = "item " + std::to_string(i + 1);
        // Aligning before each item rather than after it means that no padding is needed behind
        // the last one.
        in.alignToDword(item);
        DialogItem control;
        control.style = in.dword(item);
        control.exStyle = in.dword(item);
        control.x = in.coordinate(item);
        control.y = in.coordinate(item);
        control.cx = in.coordinate(item);
        control.cy = in.coordinate(item);
        control.id = in.word(item);
        control.windowClass = in.name(item + " class");
        if (control.windowClass.kind == Name::Kind::None) {
            in.fail(item + " has no window class");
        }
        control.title = in.name(item + " title");
        if (control.title.kind == Name::Kind::None) {
            control.title = Name::fromString("");  // 0x0000 is the empty text
        }
        // A nonzero size counts the size word itself; the bytes after it are
        // the creation data.
        const std::uint16_t dataSize = in.word(item + " creation data size");
        // Must be refused before the subtraction below, where 1 - 2u would wrap to a huge count.
        if (dataSize == 1) {
            in.fail(item + " has an impossible creation data size 1");
        }
        if (dataSize > 1) {
            // A size of 6 means 4 bytes of data, and a size of 2 means none, the same result as 0.
            // `data` is only a view of the input, so the item takes a copy.
            const std::span<const std::byte> data = in.take(dataSize - 2u, item + " creation data");
            control.creationData.assign(data.begin(), data.end());
        }
        result.items.push_back(std::move(control));
    }
    return result;
}

// Position and size, in dialog units.
void writeGeometry(ByteWriter& out, std::int16_t x, std::int16_t y, std::int16_t cx,
                   std::int16_t cy) {
    // The cast keeps the bit pattern: -1 is written as 0xFFFF, which ByteReader::coordinate turns
    // back into -1.
    for (const std::int16_t value : {x, y, cx, cy}) {
        out.word(static_cast<std::uint16_t>(value));
    }
}

}  // namespace

std::string_view predefinedClassName(std::uint16_t ordinal) {
    for (const PredefinedClass& known : predefinedClasses) {
        if (known.ordinal == ordinal) {
            return known.name;
        }
    }
    return {};
}

std::optional<std::uint16_t> predefinedClassOrdinal(std::string_view name) {
    // Folds only A to Z, so the result doesn't depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (const PredefinedClass& known : predefinedClasses) {
        // Both sides are folded and the lengths must agree: "BUTTON" finds 0x0080, while "Butto"
        // finds nothing.
        if (std::ranges::equal(known.name, name, {}, lower, lower)) {
            return known.ordinal;
        }
    }
    return std::nullopt;
}

std::optional<DialogTemplate> parseDialogTemplate(std::span<const std::byte> bytes,
                                                  std::string* error) {
    // Only a FormatError becomes std::nullopt; other exceptions, such as a failed allocation, pass
    // through to the caller.
    return readReporting([bytes] { return parse(bytes); }, error);
}

std::vector<std::byte> writeDialogTemplate(const DialogTemplate& dialog) {
    // The count is stored in one word, where 65536 items would be written as 0.
    if (dialog.items.size() > 0xFFFF) {
        throw std::invalid_argument("more than 65535 items in a dialog template");
    }
    std::vector<std::byte> bytes;
    ByteWriter out(bytes);
    out.dword(dialog.style);
    out.dword(dialog.exStyle);
    out.word(static_cast<std::uint16_t>(dialog.items.size()));
    writeGeometry(out, dialog.x, dialog.y, dialog.cx, dialog.cy);
    out.name(dialog.menu);
    out.name(dialog.windowClass);
    out.string(dialog.caption);
    // Has to match the condition in parse. Without the bit, font values set in `dialog` are not
    // written and don't survive a round trip.
    if (dialog.style & DS_SETFONT) {
        out.word(dialog.fontPointSize);
        out.string(dialog.fontFace);
    }
    for (const DialogItem& item : dialog.items) {
        // The size word counts its own two bytes, so 65533 bytes of data give 65535, the largest
        // value it can hold.
        if (item.creationData.size() > 0xFFFF - 2) {
            throw std::invalid_argument("more than 65533 bytes of creation data in an item");
        }
        // `bytes` started empty, so boundaries count from the template's start, just as the reader
        // counts them. This also pads after creation data of odd length in the item before.
        out.alignToDword();
        out.dword(item.style);
        out.dword(item.exStyle);
        writeGeometry(out, item.x, item.y, item.cx, item.cy);
        out.word(item.id);
        out.name(item.windowClass);
        out.name(item.title);
        if (item.creationData.empty()) {
            out.word(0);
        } else {
            // The reverse of the subtraction in parse: 4 bytes of data are written with size 6.
            out.word(static_cast<std::uint16_t>(item.creationData.size() + 2));
            out.bytes(item.creationData);
        }
    }
    return bytes;
}

}  // namespace resfmt
