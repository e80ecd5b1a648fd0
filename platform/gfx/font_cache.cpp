// The face-file cache: one header line, then one tab-separated entry a line
// (the pattern's family, "regular" or "bold", then the face index, the face
// file's modification time and size, and the file).
#include "platform/gfx/font_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <filesystem>
#include <new>
#include <span>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/io/regular_file.h"

namespace gfx {

namespace {

constexpr const char* header = "tamsery-font-cache 2";
// Far more than a program's handful of fonts ever write.
constexpr std::size_t maxFileSize = 256 * 1024;

struct FileStamp {
    long long modified = 0;
    long long size = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

std::optional<FileStamp> stampOf(const std::string& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileStamp{
        static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec,
        static_cast<long long>(status.st_size)};
}

// The next line of `text`, without its line break, which is taken off too.
std::string_view takeLine(std::string_view& text) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return line;
}

// The text before `separator`, which is taken off with it; nothing when
// `separator` does not follow.
std::optional<std::string_view> takeField(std::string_view& text, char separator) {
    const std::size_t end = text.find(separator);
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view field = text.substr(0, end);
    text.remove_prefix(end + 1);
    return field;
}

// A decimal number after any spaces, taken off `text`; false when there is
// none or it does not fit.
template <typename Number>
bool takeNumber(std::string_view& text, Number& value) {
    while (text.starts_with(' '))
        text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

}  // namespace

std::string lowercase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool fitsALine(std::string_view text) {
    return !text.empty() &&
           std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20; });
}

FontPathCache::FontPathCache(std::string path) : m_path(std::move(path)) {}

FontPathCache::~FontPathCache() {
    try {
        flush();
    } catch (const std::bad_alloc&) {
        // Only costs the next start a fontconfig lookup.
    }
}

void FontPathCache::flush() {
    if (!m_changed)
        return;
    m_changed = false;
    save();
}

FontPathCache::Key FontPathCache::keyOf(const FacePattern& pattern) {
    return {lowercase(pattern.family), pattern.bold};
}

std::optional<FaceLocation> FontPathCache::lookup(const FacePattern& pattern) {
    load();
    auto found = m_entries.find(keyOf(pattern));
    if (found == m_entries.end())
        return std::nullopt;
    const Entry& entry = found->second;
    if (stampOf(entry.location.file) != FileStamp{entry.modified, entry.size}) {
        m_entries.erase(found);
        return std::nullopt;
    }
    return entry.location;
}

void FontPathCache::store(const FacePattern& pattern, const FaceLocation& location) {
    load();
    const std::optional<FileStamp> stamp = stampOf(location.file);
    // Entries the line format cannot hold are not kept.
    if (!stamp || m_path.empty() || !fitsALine(pattern.family) || !fitsALine(location.file))
        return;
    m_entries[keyOf(pattern)] = Entry{location, stamp->modified, stamp->size};
    m_changed = true;
}

void FontPathCache::forget(const FacePattern& pattern) {
    load();
    if (m_entries.erase(keyOf(pattern)) != 0)
        m_changed = true;
}

void FontPathCache::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    if (m_path.empty())
        return;
    // Anything but a small regular file (a FIFO, a device) is no cache.
    const std::optional<io::FileContents> contents = io::readRegularFile(m_path, maxFileSize);
    if (!contents)
        return;
    std::string_view text = contents->bytes;
    if (text.empty() || takeLine(text) != header)
        return;
    while (!text.empty()) {
        std::string_view line = takeLine(text);
        // A control character (a NUL above all, which would cut the path
        // short where it is used) is no part of a line this cache writes.
        if (std::any_of(line.begin(), line.end(),
                        [](unsigned char c) { return c < 0x20 && c != '\t'; }))
            continue;
        const std::optional<std::string_view> family = takeField(line, '\t');
        const std::optional<std::string_view> weight = takeField(line, '\t');
        Entry entry;
        if (!family || family->empty() || !weight || (*weight != "regular" && *weight != "bold") ||
            !takeNumber(line, entry.location.index) || !takeNumber(line, entry.modified) ||
            !takeNumber(line, entry.size) || !line.starts_with('\t') || line.size() == 1)
            continue;
        entry.location.file = std::string(line.substr(1));
        m_entries[keyOf({std::string(*family), *weight == "bold"})] = std::move(entry);
    }
}

void FontPathCache::save() const {
    std::ostringstream out;
    out << header << '\n';
    for (const auto& [key, entry] : m_entries)
        out << key.first << '\t' << (key.second ? "bold" : "regular") << '\t'
            << entry.location.index << ' ' << entry.modified << ' ' << entry.size << '\t'
            << entry.location.file << '\n';
    const std::string text = out.str();
    // A failed write only costs the next start a fontconfig lookup. Not
    // synced: a file a crash left damaged holds entries that fail their
    // checks, which also costs only a lookup.
    if (io::createFolders(std::filesystem::path(m_path).parent_path().string(), 0700))
        io::replaceFile(m_path, std::as_bytes(std::span(text.data(), text.size())), 0600,
                        std::nullopt, io::Sync::None);
}

}  // namespace gfx
