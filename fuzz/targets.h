// The checks behind every fuzz target, shared by the libFuzzer entry points
// (fuzz/*_fuzz.cpp) and the replay test that runs the kept corpora and
// regression inputs in the normal test build. Each takes arbitrary bytes and
// returns an empty string when every expectation held, or what went wrong.
// Crashes, out-of-bounds reads and undefined behaviour are the sanitizers' to
// report; these checks add what a parser must agree with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/diagnostics.h"
#include "platform/user/dialog_manager.h"
#include "platform/user/dialog_template.h"
#include "platform/user/resource.h"
#include "platform/user/utf16.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"
#include "tools/rc/compiler.h"
#include "tools/rc/diagnostic.h"
#include "tools/rc/parser.h"
#include "tools/rc/preprocessor.h"
#include "tools/rc/res_writer.h"
#include "tools/rc/script.h"

namespace fuzz {

using Bytes = std::span<const std::uint8_t>;

// What a libFuzzer entry point does with a problem: says it and aborts, so
// that the input is kept as a crash.
inline void abortOnProblem(const std::string& problem) {
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz check failed: %s\n", problem.c_str());
        std::abort();
    }
}

inline std::span<const std::byte> asBytes(Bytes data) {
    return std::as_bytes(data);
}

inline std::string_view asText(Bytes data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Where a fuzzed script pretends to live: next to the project's resource
// script, so that `#include "resource_ids.h"` and "styles.h" resolve as in the
// real build.
inline std::string scriptPath(std::string_view sourceDir) {
    return std::string(sourceDir) + "/resources/fuzz-input.rc";
}
inline rc::CompileOptions scriptOptions(std::string_view sourceDir) {
    return {{std::string(sourceDir) + "/platform/user"}};
}

// The front end accepts a script with .res bytes or rejects it with one
// positioned diagnostic, never both and never neither.
inline std::string checkRcFrontEnd(Bytes data, std::string_view sourceDir) {
    const rc::CompileResult result =
        rc::compileSource(asText(data), scriptPath(sourceDir), scriptOptions(sourceDir));
    if (result.error) {
        if (!result.res.empty()) {
            return "a diagnostic and output together";
        }
        if (result.error->message.empty() || result.error->file.empty()) {
            return "a diagnostic without message or file: " + result.error->format();
        }
        if (result.error->line < 0 || result.error->column < 0) {
            return "a diagnostic with a negative position: " + result.error->format();
        }
        return {};
    }
    if (result.res.empty()) {
        return "no diagnostic and no output";
    }
    return {};
}

// ---------------------------------------------------------------------------
// The .res reader, checked against a walk of the same file written here
// independently: every entry the walk finds is found by FindResourceEx (the
// first entry of its type, name and language) with exactly its bytes.

struct WalkedKey {
    bool isOrdinal = true;
    std::uint16_t ordinal = 0;
    std::string text;  // UTF-8, ASCII letters upper-cased as look-ups ignore case
    bool operator==(const WalkedKey&) const = default;
};

struct WalkedEntry {
    WalkedKey type;
    WalkedKey name;
    std::uint16_t language = 0;
    std::size_t offset = 0;  // of the data within the file
    std::size_t size = 0;
};

inline std::uint16_t le16(Bytes data, std::size_t at) {
    return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}
inline std::uint32_t le32(Bytes data, std::size_t at) {
    return le16(data, at) | (static_cast<std::uint32_t>(le16(data, at + 2)) << 16);
}

// Reads one type or name field; std::nullopt when it does not fit or is not
// valid UTF-16. The walk does not judge a file: it only needs the fields of
// one the reader has accepted.
inline std::optional<WalkedKey> walkKey(Bytes data, std::size_t& at, std::size_t end) {
    WalkedKey key;
    if (end - at >= 4 && le16(data, at) == 0xFFFF) {
        key.ordinal = le16(data, at + 2);
        at += 4;
        return key;
    }
    std::u16string text;
    for (; end - at >= 2; at += 2) {
        if (const std::uint16_t unit = le16(data, at); unit != 0) {
            text.push_back(static_cast<char16_t>(unit));
            continue;
        }
        at += 2;
        std::optional<std::string> utf8 = user::utf16ToUtf8(text);
        if (!utf8) {
            return std::nullopt;
        }
        for (char& c : *utf8) {
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        key.isOrdinal = false;
        key.text = std::move(*utf8);
        return key;
    }
    return std::nullopt;
}

inline std::optional<std::vector<WalkedEntry>> walkResFile(Bytes data) {
    std::vector<WalkedEntry> entries;
    std::size_t offset = 0;
    while (data.size() - offset >= 8) {
        const std::size_t dataSize = le32(data, offset);
        const std::size_t headerSize = le32(data, offset + 4);
        if (headerSize < 32 || headerSize > data.size() - offset) {
            return std::nullopt;
        }
        const std::size_t headerEnd = offset + headerSize;
        std::size_t at = offset + 8;
        std::optional<WalkedKey> type = walkKey(data, at, headerEnd);
        std::optional<WalkedKey> name = type ? walkKey(data, at, headerEnd) : std::nullopt;
        if (!name || headerEnd - at < 16 || dataSize > data.size() - headerEnd) {
            return std::nullopt;
        }
        at = (at + 3) / 4 * 4;
        if (offset != 0) {  // the leading empty entry is no resource
            entries.push_back({*type, *name, le16(data, at + 6), headerEnd, dataSize});
        }
        offset = std::min(data.size(), (headerEnd + dataSize + 3) / 4 * 4);
    }
    return entries;
}

// A resource file holding only the leading empty entry: the reader's state
// between inputs, so that no accepted index outlives the bytes it points into.
inline std::span<const std::byte> emptyResFile() {
    alignas(4) static const std::uint8_t bytes[32] = {0,    0,    0, 0, 32,   0,    0, 0,
                                                      0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
    return std::as_bytes(std::span(bytes));
}

// Whether the look-up functions can be asked for `key`: a string name of the
// form "#123" means the ordinal 123 to them.
inline bool askable(const WalkedKey& key) {
    return key.isOrdinal || !key.text.starts_with('#');
}

inline const char* lookupArgument(const WalkedKey& key) {
    return key.isOrdinal ? MAKEINTRESOURCE(key.ordinal) : key.text.c_str();
}

inline std::string checkResReader(Bytes data) {
    // The reader keeps pointers into the bytes: give it a copy that lives
    // until the index is replaced below.
    const std::vector<std::uint8_t> copy(data.begin(), data.end());
    std::string error;
    const bool accepted = SetModuleResources(std::as_bytes(std::span(copy)), &error);
    std::string problem;
    if (!accepted) {
        if (error.empty()) {
            problem = "rejected without a reason";
        }
    } else if (const auto entries = walkResFile(copy); !entries) {
        problem = "accepted a file whose headers do not fit";
    } else {
        for (std::size_t i = 0; i < entries->size() && problem.empty(); ++i) {
            const WalkedEntry& entry = (*entries)[i];
            if (!askable(entry.type) || !askable(entry.name)) {
                continue;
            }
            std::size_t first = 0;
            while ((*entries)[first].type != entry.type || (*entries)[first].name != entry.name ||
                   (*entries)[first].language != entry.language) {
                ++first;
            }
            const WalkedEntry& expected = (*entries)[first];
            HRSRC found = FindResourceEx(nullptr, lookupArgument(entry.type),
                                         lookupArgument(entry.name), entry.language);
            if (!found) {
                problem = "entry " + std::to_string(i + 1) + " is not found";
                break;
            }
            const auto* bytes =
                static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, found)));
            const std::size_t size = SizeofResource(nullptr, found);
            if (size != expected.size || (size != 0 && bytes != copy.data() + expected.offset)) {
                problem = "entry " + std::to_string(i + 1) + " is found with other bytes";
                break;
            }
            if (!entry.type.isOrdinal || entry.type.ordinal != 5) {
                continue;
            }
            // A dialog resource's bytes go on to the template parser, which
            // must stay inside them.
            static_cast<void>(user::parseDialogTemplate(std::as_bytes(std::span(bytes, size))));
        }
    }
    SetModuleResources(emptyResFile(), nullptr);
    return problem;
}

// ---------------------------------------------------------------------------
// The template parser, checked against the compiler's template writer: what
// the parser accepts, written out again, parses to the same values.

inline rc::NameOrOrdinal toScriptName(const user::TemplateName& name) {
    if (name.kind == user::TemplateName::Kind::Ordinal) {
        return rc::NameOrOrdinal::fromOrdinal(name.ordinal);
    }
    return rc::NameOrOrdinal::fromString(name.text);
}

inline std::optional<rc::NameOrOrdinal> toOptionalScriptName(const user::TemplateName& name) {
    if (name.kind == user::TemplateName::Kind::None) {
        return std::nullopt;
    }
    return toScriptName(name);
}

inline rc::Dialog toScriptDialog(const user::DialogTemplate& parsed) {
    rc::Dialog dialog;
    dialog.style = parsed.style;
    dialog.exStyle = parsed.exStyle;
    dialog.x = parsed.x;
    dialog.y = parsed.y;
    dialog.cx = parsed.cx;
    dialog.cy = parsed.cy;
    dialog.menu = toOptionalScriptName(parsed.menu);
    dialog.windowClass = toOptionalScriptName(parsed.windowClass);
    dialog.caption = parsed.caption;
    dialog.fontPointSize = parsed.fontPointSize;
    dialog.fontFace = parsed.fontFace;
    for (const user::DialogItemTemplate& item : parsed.items) {
        rc::DialogControl control;
        control.style = item.style;
        control.exStyle = item.exStyle;
        control.x = item.x;
        control.y = item.y;
        control.cx = item.cx;
        control.cy = item.cy;
        control.id = item.id;
        control.windowClass = toScriptName(item.windowClass);
        control.title = toScriptName(item.title);
        dialog.controls.push_back(control);
    }
    return dialog;
}

inline std::string checkDialogTemplate(Bytes data) {
    std::string error;
    std::optional<user::DialogTemplate> parsed = user::parseDialogTemplate(asBytes(data), &error);
    if (!parsed) {
        return error.empty() ? "rejected without a reason" : std::string{};
    }
    if (data.size() < 10 || parsed->items.size() != le16(data, 8)) {
        return "accepted with another item count than the header's";
    }
    const std::vector<std::byte> rewritten = rc::writeDialogTemplate(toScriptDialog(*parsed));
    std::optional<user::DialogTemplate> again = user::parseDialogTemplate(rewritten, &error);
    if (!again) {
        return "the template written again is rejected: " + error;
    }
    // The writer stores no creation data.
    for (user::DialogItemTemplate& item : parsed->items) {
        item.creationData.clear();
    }
    if (*again != *parsed) {
        return "the template written again parses to other values";
    }
    return {};
}

// ---------------------------------------------------------------------------
// Round trip: every script the compiler accepts gives a .res file that the
// run-time reader accepts, in which each dialog is found under its type, name
// and language, and whose template parses to what the script said.

// The template fields a script's dialog should come back as.
inline user::TemplateName toTemplateName(const rc::NameOrOrdinal& name) {
    user::TemplateName result;
    if (name.kind == rc::NameOrOrdinal::Kind::Ordinal) {
        result.kind = user::TemplateName::Kind::Ordinal;
        result.ordinal = name.ordinal;
    } else {
        result.kind = user::TemplateName::Kind::String;
        result.text = name.text;
    }
    return result;
}

inline user::DialogTemplate expectedTemplate(const rc::Dialog& dialog) {
    user::DialogTemplate expected;
    expected.style = dialog.style;
    expected.exStyle = dialog.exStyle;
    expected.x = dialog.x;
    expected.y = dialog.y;
    expected.cx = dialog.cx;
    expected.cy = dialog.cy;
    // An empty menu or class name is the same as none in the template.
    if (dialog.menu &&
        !(dialog.menu->kind == rc::NameOrOrdinal::Kind::String && dialog.menu->text.empty())) {
        expected.menu = toTemplateName(*dialog.menu);
    }
    if (dialog.windowClass && !(dialog.windowClass->kind == rc::NameOrOrdinal::Kind::String &&
                                dialog.windowClass->text.empty())) {
        expected.windowClass = toTemplateName(*dialog.windowClass);
    }
    expected.caption = dialog.caption;
    if (dialog.style & DS_SETFONT) {
        expected.fontPointSize = dialog.fontPointSize;
        expected.fontFace = dialog.fontFace;
    }
    for (const rc::DialogControl& control : dialog.controls) {
        user::DialogItemTemplate item;
        item.style = control.style;
        item.exStyle = control.exStyle;
        item.x = control.x;
        item.y = control.y;
        item.cx = control.cx;
        item.cy = control.cy;
        item.id = control.id;
        item.windowClass = toTemplateName(control.windowClass);
        item.title = toTemplateName(control.title);
        expected.items.push_back(item);
    }
    return expected;
}

inline std::string checkRoundTrip(Bytes data, std::string_view sourceDir) {
    std::vector<rc::Resource> resources;
    try {
        rc::Preprocessor preprocessor(scriptOptions(sourceDir).includeDirs);
        resources = rc::parseScript(preprocessor.run(scriptPath(sourceDir), asText(data)));
    } catch (const rc::CompileError&) {
        return {};  // rejected scripts are the front-end target's concern
    }
    const std::vector<std::byte> res = rc::writeResFile(resources);
    std::string error;
    if (!SetModuleResources(res, &error)) {
        return "the compiled .res file is rejected: " + error;
    }
    std::string problem;
    for (std::size_t i = 0; i < resources.size() && problem.empty(); ++i) {
        const rc::Resource& resource = resources[i];
        const std::string what = "dialog " + std::to_string(i + 1);
        const bool stringName = resource.name.kind == rc::NameOrOrdinal::Kind::String;
        if (stringName && resource.name.text.starts_with('#')) {
            continue;  // "#123" is asked for as an ordinal
        }
        const char* name =
            stringName ? resource.name.text.c_str() : MAKEINTRESOURCE(resource.name.ordinal);
        HRSRC found = FindResourceEx(nullptr, MAKEINTRESOURCE(5), name, resource.language);
        if (!found) {
            problem = what + " is not found under its name and language";
            break;
        }
        const auto* body =
            static_cast<const std::byte*>(LockResource(LoadResource(nullptr, found)));
        std::optional<user::DialogTemplate> parsed =
            user::parseDialogTemplate(std::span(body, SizeofResource(nullptr, found)), &error);
        if (!parsed) {
            problem = what + "'s template is rejected: " + error;
        } else if (*parsed != expectedTemplate(resource.dialog)) {
            problem = what + "'s template describes another dialog than the script";
        }
    }
    SetModuleResources(emptyResFile(), nullptr);
    return problem;
}

// ---------------------------------------------------------------------------
// Dialog creation from arbitrary template bytes on the current window system:
// it succeeds or fails cleanly, never for a template the parser rejects, and
// a created dialog, once destroyed, leaves no window behind.
inline std::string checkDialogCreate(Bytes data) {
    user::WindowSystem* windows = user::WindowSystem::current();
    if (!windows) {
        return "no window system to create dialogs on";
    }
    const std::size_t before = windows->liveWindowCount();
    HWND dialog = CreateDialogIndirectSized(nullptr, asBytes(data), nullptr, nullptr, 0);
    if (dialog && !user::parseDialogTemplate(asBytes(data))) {
        DestroyWindow(dialog);
        return "a dialog created from a template the parser rejects";
    }
    if (dialog) {
        DestroyWindow(dialog);
    }
    if (windows->liveWindowCount() != before) {
        return "windows left behind: " + std::to_string(windows->liveWindowCount() - before);
    }
    return {};
}

// ---------------------------------------------------------------------------
// The AFX.INI reader is pure: the same text gives the same switches, and a
// section other than [Diagnostics] added at the end changes nothing.
inline std::string checkAfxIni(Bytes data) {
    const AfxTraceSettings settings = AfxParseTraceSettings(asText(data));
    if (AfxParseTraceSettings(asText(data)) != settings) {
        return "the same text read twice gives different switches";
    }
    std::string extended(asText(data));
    extended += "\n[Unrelated]\nTraceEnabled=1\nTraceFlags=0x7F\n";
    if (AfxParseTraceSettings(extended) != settings) {
        return "a later unrelated section changes the switches";
    }
    return {};
}

}  // namespace fuzz
