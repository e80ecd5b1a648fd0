// The face-file cache: one header line, then one tab-separated entry a line
// (key, face index, modification time, file).
#include <sys/stat.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/gfx/font_cache.h"

namespace gfx {

namespace {

constexpr const char* header = "tamsery-font-cache 1";

std::optional<long long> modificationTime(const std::string& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
}

}  // namespace

FontPathCache::FontPathCache(std::string path) : m_path(std::move(path)) {}

std::optional<FaceLocation> FontPathCache::lookup(const std::string& key) {
    load();
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return std::nullopt;
    if (modificationTime(found->second.location.file) != found->second.modified) {
        m_entries.erase(found);
        return std::nullopt;
    }
    return found->second.location;
}

void FontPathCache::store(const std::string& key, const FaceLocation& location) {
    load();
    const std::optional<long long> modified = modificationTime(location.file);
    // A tab or line break would corrupt the line format; such keys are not kept.
    const auto fitsALine = [](const std::string& text) {
        return text.find_first_of("\t\n") == std::string::npos;
    };
    if (!modified || m_path.empty() || !fitsALine(key) || !fitsALine(location.file))
        return;
    m_entries[key] = Entry{location, *modified};
    save();
}

void FontPathCache::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    if (m_path.empty())
        return;
    std::ifstream in(m_path);
    std::string line;
    if (!std::getline(in, line) || line != header)
        return;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        std::string file;
        Entry entry;
        if (!std::getline(fields, key, '\t') || key.empty() ||
            !(fields >> entry.location.index >> entry.modified) || fields.get() != '\t' ||
            !std::getline(fields, file) || file.empty())
            continue;
        entry.location.file = std::move(file);
        m_entries[key] = std::move(entry);
    }
}

void FontPathCache::save() const {
    std::error_code ignored;
    const std::filesystem::path target(m_path);
    std::filesystem::create_directories(target.parent_path(), ignored);
    // Written beside the target and renamed over it, so a reader in another
    // process sees the old file or the new one, never half of one.
    const std::string temporary = m_path + "." + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << header << '\n';
        for (const auto& [key, entry] : m_entries)
            out << key << '\t' << entry.location.index << ' ' << entry.modified << '\t'
                << entry.location.file << '\n';
        if (!out.flush()) {
            out.close();
            std::filesystem::remove(temporary, ignored);
            return;
        }
    }
    if (std::rename(temporary.c_str(), m_path.c_str()) != 0)
        std::filesystem::remove(temporary, ignored);
}

}  // namespace gfx
