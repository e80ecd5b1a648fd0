// The face-file cache: one header line, then one tab-separated entry a line
// (the pattern's family, "regular" or "bold", then the face index, the face
// file's modification time and size, and the file).
#include "platform/gfx/font_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <new>
#include <span>
#include <sstream>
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

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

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
    // A tab, a line break or another control character would corrupt the
    // line format; such entries are not kept.
    const auto fitsALine = [](const std::string& text) {
        return !text.empty() &&
               std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20; });
    };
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
    std::istringstream in(contents->bytes);
    std::string line;
    if (!std::getline(in, line) || line != header)
        return;
    while (std::getline(in, line)) {
        // A control character (a NUL above all, which would cut the path
        // short where it is used) is no part of a line this cache writes.
        if (std::any_of(line.begin(), line.end(),
                        [](unsigned char c) { return c < 0x20 && c != '\t'; }))
            continue;
        std::istringstream fields(line);
        std::string family;
        std::string weight;
        std::string file;
        Entry entry;
        if (!std::getline(fields, family, '\t') || family.empty() ||
            !std::getline(fields, weight, '\t') || (weight != "regular" && weight != "bold") ||
            !(fields >> entry.location.index >> entry.modified >> entry.size) ||
            fields.get() != '\t' || !std::getline(fields, file) || file.empty())
            continue;
        entry.location.file = std::move(file);
        m_entries[keyOf({family, weight == "bold"})] = std::move(entry);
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
