// The checks behind every fuzz target, shared by the libFuzzer entry points
// (fuzz/*_fuzz.cpp) and the replay test that runs the kept corpora and
// regression inputs in the normal test build. Each takes arbitrary bytes and
// returns an empty string when every expectation held, or what went wrong.
// Crashes, out-of-bounds reads and undefined behaviour are the sanitizers' to
// report; these checks add what a parser must agree with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/styles.h"
#include "platform/framework/diagnostics.h"
#include "platform/resfmt/dialog_template.h"
#include "platform/resfmt/res_file.h"
#include "platform/resfmt/string_table.h"
#include "platform/user/dialog_manager.h"
#include "platform/user/resource.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"
#include "tools/rc/compiler.h"
#include "tools/rc/diagnostic.h"
#include "tools/rc/parser.h"
#include "tools/rc/preprocessor.h"
#include "tools/rc/res_writer.h"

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
    return {{std::string(sourceDir) + "/platform/base"}};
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
// The .res reader: what it accepts, written again, reads back to the same
// entries, and the module's resources made from it find every entry (the
// first of its type, name and language, names ignoring case) with exactly its
// bytes in place.

inline bool sameEntry(const resfmt::ResourceEntry& a, const resfmt::ResourceEntry& b) {
    return a.type == b.type && a.name == b.name && a.dataVersion == b.dataVersion &&
           a.memoryFlags == b.memoryFlags && a.language == b.language && a.version == b.version &&
           a.characteristics == b.characteristics && std::ranges::equal(a.data, b.data);
}

// A type or name as the look-up functions compare it.
inline std::string lookupKey(const resfmt::Name& name) {
    if (name.kind == resfmt::Name::Kind::Ordinal) {
        return "#" + std::to_string(name.ordinal);
    }
    std::string text = "$" + name.text;
    for (char& c : text) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

// Whether the look-up functions can be asked for `name`: a string name of the
// form "#123" means the ordinal 123 to them.
inline bool askable(const resfmt::Name& name) {
    return name.kind == resfmt::Name::Kind::Ordinal || !name.text.starts_with('#');
}

inline const char* lookupArgument(const resfmt::Name& name) {
    return name.kind == resfmt::Name::Kind::Ordinal ? MAKEINTRESOURCE(name.ordinal)
                                                    : name.text.c_str();
}

// A resource file holding only the leading empty entry: the reader's state
// between inputs, so that no accepted index outlives the bytes it points into.
inline std::span<const std::byte> emptyResFile() {
    static const std::vector<std::byte> bytes = resfmt::writeResFile({});
    return bytes;
}

inline std::string checkResEntriesFound(const std::vector<resfmt::ResourceEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const resfmt::ResourceEntry& entry = entries[i];
        if (!askable(entry.type) || !askable(entry.name)) {
            continue;
        }
        const std::string type = lookupKey(entry.type);
        const std::string name = lookupKey(entry.name);
        std::size_t first = 0;
        while (lookupKey(entries[first].type) != type || lookupKey(entries[first].name) != name ||
               entries[first].language != entry.language) {
            ++first;
        }
        const std::span<const std::byte> expected = entries[first].data;
        HRSRC found = FindResourceEx(nullptr, lookupArgument(entry.type),
                                     lookupArgument(entry.name), entry.language);
        if (!found) {
            return "entry " + std::to_string(i + 1) + " is not found";
        }
        const auto* bytes =
            static_cast<const std::byte*>(LockResource(LoadResource(nullptr, found)));
        const std::size_t size = SizeofResource(nullptr, found);
        if (size != expected.size() || (size != 0 && bytes != expected.data())) {
            return "entry " + std::to_string(i + 1) + " is found with other bytes";
        }
        // Dialogs and string blocks go on to their parsers, which must stay
        // inside the bytes.
        if (entry.type == resfmt::Name::fromOrdinal(resfmt::resourceTypeDialog)) {
            static_cast<void>(resfmt::parseDialogTemplate(std::span(bytes, size)));
        } else if (entry.type == resfmt::Name::fromOrdinal(resfmt::resourceTypeString)) {
            static_cast<void>(resfmt::parseStringBlock(std::span(bytes, size)));
        }
    }
    return {};
}

inline std::string checkResReader(Bytes data) {
    // The index keeps pointers into the bytes: give it a copy that lives
    // until the index is replaced below.
    const std::vector<std::uint8_t> copy(data.begin(), data.end());
    const std::span<const std::byte> bytes = std::as_bytes(std::span(copy));
    std::string error;
    const std::optional<std::vector<resfmt::ResourceEntry>> entries =
        resfmt::readResFile(bytes, &error);
    if (!entries) {
        return error.empty() ? "rejected without a reason" : std::string{};
    }
    const std::vector<std::byte> rewritten = resfmt::writeResFile(*entries);
    const std::optional<std::vector<resfmt::ResourceEntry>> again =
        resfmt::readResFile(rewritten, &error);
    if (!again) {
        return "the file written again is rejected: " + error;
    }
    if (!std::ranges::equal(*again, *entries, sameEntry)) {
        return "the file written again reads to other entries";
    }
    if (!SetModuleResources(bytes, &error)) {
        return "the module's resources reject what the reader accepts: " + error;
    }
    const std::string problem = checkResEntriesFound(*entries);
    SetModuleResources(emptyResFile(), nullptr);
    return problem;
}

// ---------------------------------------------------------------------------
// The template parser, checked against the template writer: what the parser
// accepts, written out again, parses to the same values.
inline std::string checkDialogTemplate(Bytes data) {
    std::string error;
    std::optional<resfmt::DialogTemplate> parsed =
        resfmt::parseDialogTemplate(asBytes(data), &error);
    if (!parsed) {
        return error.empty() ? "rejected without a reason" : std::string{};
    }
    if (parsed->items.size() != resfmt::ByteReader(asBytes(data), "template", 8).word("count")) {
        return "accepted with another item count than the header's";
    }
    const std::vector<std::byte> rewritten = resfmt::writeDialogTemplate(*parsed);
    std::optional<resfmt::DialogTemplate> again = resfmt::parseDialogTemplate(rewritten, &error);
    if (!again) {
        return "the template written again is rejected: " + error;
    }
    if (*again != *parsed) {
        return "the template written again parses to other values";
    }
    return {};
}

// ---------------------------------------------------------------------------
// The string block parser, checked against its writer in the same way.
inline std::string checkStringBlock(Bytes data) {
    std::string error;
    const std::optional<resfmt::StringBlock> parsed =
        resfmt::parseStringBlock(asBytes(data), &error);
    if (!parsed) {
        return error.empty() ? "rejected without a reason" : std::string{};
    }
    const std::vector<std::byte> rewritten = resfmt::writeStringBlock(*parsed);
    const std::optional<resfmt::StringBlock> again = resfmt::parseStringBlock(rewritten, &error);
    if (!again) {
        return "the block written again is rejected: " + error;
    }
    if (*again != *parsed) {
        return "the block written again parses to other strings";
    }
    // The form has no choices: the block written again is the bytes read.
    const std::span<const std::byte> read = asBytes(data);
    if (rewritten.size() > read.size() ||
        !std::ranges::equal(rewritten, read.first(rewritten.size()))) {
        return "the block written again differs from the bytes read";
    }
    return {};
}

// ---------------------------------------------------------------------------
// Round trip: every script the compiler accepts gives a .res file that the
// run-time reader accepts, in which each dialog and string block is found
// under its type, name and language, and whose body parses to what the script
// said.

// A script's dialog as the template stores it: an empty menu or class name
// is none, and the font is kept only with DS_SETFONT.
inline resfmt::DialogTemplate asStored(resfmt::DialogTemplate dialog) {
    for (resfmt::Name* name : {&dialog.menu, &dialog.windowClass}) {
        if (name->kind == resfmt::Name::Kind::String && name->text.empty()) {
            *name = {};
        }
    }
    if (!(dialog.style & DS_SETFONT)) {
        dialog.fontPointSize = 0;
        dialog.fontFace.clear();
    }
    return dialog;
}

// Whether `bytes` read back as the body a script gave; what differs if not.
inline std::string storedAs(const resfmt::DialogTemplate& dialog,
                            std::span<const std::byte> bytes) {
    std::string error;
    const std::optional<resfmt::DialogTemplate> parsed = resfmt::parseDialogTemplate(bytes, &error);
    if (!parsed) {
        return "the template is rejected: " + error;
    }
    return *parsed == asStored(dialog) ? ""
                                       : "the template describes another dialog than the script";
}
inline std::string storedAs(const resfmt::StringBlock& block, std::span<const std::byte> bytes) {
    std::string error;
    const std::optional<resfmt::StringBlock> parsed = resfmt::parseStringBlock(bytes, &error);
    if (!parsed) {
        return "the string block is rejected: " + error;
    }
    return *parsed == block ? "" : "the string block holds other strings than the script";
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
        if (!askable(resource.name)) {
            continue;  // "#123" is asked for as an ordinal
        }
        HRSRC found = FindResourceEx(nullptr, lookupArgument(resource.type),
                                     lookupArgument(resource.name), resource.language);
        if (!found) {
            problem =
                "resource " + std::to_string(i + 1) + " is not found under its name and language";
            break;
        }
        const auto* body =
            static_cast<const std::byte*>(LockResource(LoadResource(nullptr, found)));
        const std::span<const std::byte> bytes(body, SizeofResource(nullptr, found));
        problem = std::visit([bytes](const auto& expected) { return storedAs(expected, bytes); },
                             resource.body);
        if (!problem.empty()) {
            problem = "resource " + std::to_string(i + 1) + ": " + problem;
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
    if (dialog && !resfmt::parseDialogTemplate(asBytes(data))) {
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
