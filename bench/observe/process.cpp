// Memory figures of the observed program.
#include "bench/observe/process.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace observe {

namespace {

// "Name:   1234 kB" -> bytes, for the one field asked for.
std::optional<int64_t> fieldBytes(std::string_view text, std::string_view name) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        // When the last line has no newline, end equals the text size, so at lands one past it and
        // the loop ends.
        at = end + 1;
        // The colon must follow the name directly, so "Pss" does not match a line starting
        // "Pss_Dirty:". The size test comes first to keep line[name.size()] in range.
        if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
            line[name.size()] != ':') {
            continue;
        }
        line.remove_prefix(name.size() + 1);
        while (!line.empty() && line.front() == ' ') {
            line.remove_prefix(1);
        }
        int64_t kib = 0;
        auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), kib);
        // from_chars stops at the first non-digit, and what is left must be exactly " kB". "Rss:
        // 1234 kB" gives 1234 * 1024 = 1263616; a number too large for int64_t ends in nullopt.
        if (error != std::errc() || std::string_view(next, line.data() + line.size()) != " kB") {
            return std::nullopt;
        }
        return kib * 1024;
    }
    return std::nullopt;
}

}  // namespace

std::optional<MemoryUse> parseSmapsRollup(std::string_view text) {
    const auto rss = fieldBytes(text, "Rss");
    const auto pss = fieldBytes(text, "Pss");
    const auto clean = fieldBytes(text, "Private_Clean");
    const auto dirty = fieldBytes(text, "Private_Dirty");
    if (!rss || !pss || !clean || !dirty) {
        return std::nullopt;
    }
    return MemoryUse{*rss, *pss, *clean + *dirty};
}

std::optional<MemoryUse> memoryOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    if (!file) {
        return std::nullopt;
    }
    // Files in /proc report no useful size, so the text is streamed to its end. If nothing can be
    // read, the text stays empty and parsing gives nullopt.
    std::ostringstream text;
    text << file.rdbuf();
    return parseSmapsRollup(text.str());
}

}  // namespace observe
