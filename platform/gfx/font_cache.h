// A small file remembering which face file each font pattern resolved to, so a
// warm start can open its fonts without initialising fontconfig.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace gfx {

// Where a face lives: its file and the face index inside it.
struct FaceLocation {
    std::string file;
    int index = 0;
    friend bool operator==(const FaceLocation&, const FaceLocation&) = default;
};

// What a face was looked up for: the family asked for (compared without
// regard to case) and whether the bold face was wanted.
struct FacePattern {
    std::string family;
    bool bold = false;
};

// Whether `text` can stand as one field of a tab-separated line: not empty
// and without a control character (a tab or a line break would cut it).
bool fitsALine(std::string_view text);

// `text` in lower case, as family names are compared (ASCII only).
std::string lowercase(std::string_view text);

// Entries map a pattern to a face file with that file's modification time and
// size; an entry whose file is gone or changed is ignored. The file is read on
// first lookup and rewritten (atomically) by flush() or when the cache goes,
// if it changed: a start that finds its faces writes nothing before it
// draws. A missing, unreadable or malformed cache only costs a fontconfig
// lookup. Whether the face found still answers the pattern (a file may name
// another installed face) is for the caller to check: forget() drops an
// entry that does not.
class FontPathCache {
  public:
    // `path` empty: nothing is remembered.
    explicit FontPathCache(std::string path);
    ~FontPathCache();
    FontPathCache(const FontPathCache&) = delete;
    FontPathCache& operator=(const FontPathCache&) = delete;

    std::optional<FaceLocation> lookup(const FacePattern& pattern);
    void store(const FacePattern& pattern, const FaceLocation& location);
    void forget(const FacePattern& pattern);
    // Writes the changes now.
    void flush();

  private:
    struct Entry {
        FaceLocation location;
        long long modified = 0;  // nanoseconds since the epoch
        long long size = 0;
    };
    // Lower-cased family, bold.
    using Key = std::pair<std::string, bool>;
    static Key keyOf(const FacePattern& pattern);
    void load();
    void save() const;

    std::string m_path;
    bool m_loaded = false;
    bool m_changed = false;  // since the file was read
    std::map<Key, Entry> m_entries;
};

}  // namespace gfx
