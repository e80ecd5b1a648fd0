// A small file remembering which face file each font family resolved to, so a
// warm start can open its fonts without initialising fontconfig.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace gfx {

// Where a face lives: its file and the face index inside it.
struct FaceLocation {
    std::string file;
    int index = 0;
    friend bool operator==(const FaceLocation&, const FaceLocation&) = default;
};

// Entries map a key (family and weight) to a face file and that file's
// modification time; an entry whose file is gone or changed is ignored. The
// file is read on first lookup and rewritten (atomically) on each store. A
// missing, unreadable or malformed cache only costs a fontconfig lookup.
class FontPathCache {
  public:
    // `path` empty: nothing is remembered.
    explicit FontPathCache(std::string path);

    std::optional<FaceLocation> lookup(const std::string& key);
    void store(const std::string& key, const FaceLocation& location);

  private:
    struct Entry {
        FaceLocation location;
        long long modified = 0;  // nanoseconds since the epoch
    };
    void load();
    void save() const;

    std::string m_path;
    bool m_loaded = false;
    std::map<std::string, Entry> m_entries;
};

}  // namespace gfx
