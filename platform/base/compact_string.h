// A string in 16 bytes: up to 15 bytes are kept inside, as most captions and
// control labels are, a longer text on the heap. Half the size of a
// std::string, for the texts every window's record holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace base {

class CompactString {
  public:
    CompactString() { setInlineSize(0); }
    CompactString(const CompactString&) = delete;
    CompactString& operator=(const CompactString&) = delete;
    ~CompactString() { release(); }

    CompactString& operator=(std::string_view text) {
        // A size past 32 bits (a 4 GiB caption) is cut there.
        text = text.substr(0, UINT32_MAX);
        // Copied before the old storage goes: `text` may lie in it.
        if (text.size() <= inlineCapacity) {
            char copy[inlineCapacity];
            std::memcpy(copy, text.data(), text.size());
            release();
            std::memcpy(m_bytes, copy, text.size());
            setInlineSize(text.size());
            return *this;
        }
        char* heap = new char[text.size() + 1];
        std::memcpy(heap, text.data(), text.size());
        heap[text.size()] = '\0';
        release();
        const auto size = static_cast<std::uint32_t>(text.size());
        std::memcpy(m_bytes, &heap, sizeof heap);
        std::memcpy(m_bytes + sizeof heap, &size, sizeof size);
        m_bytes[inlineCapacity] = heapMark;
        return *this;
    }

    const char* c_str() const { return onHeap() ? heapData() : m_bytes; }
    const char* data() const { return c_str(); }
    std::size_t size() const {
        if (onHeap()) {
            std::uint32_t size;
            std::memcpy(&size, m_bytes + sizeof(char*), sizeof size);
            return size;
        }
        return inlineCapacity - static_cast<unsigned char>(m_bytes[inlineCapacity]);
    }
    bool empty() const { return size() == 0; }
    operator std::string_view() const { return {c_str(), size()}; }

  private:
    static constexpr std::size_t inlineCapacity = 15;
    // The last byte holds the room left inside (0 to 15, so that a full
    // inline text ends in its own terminator), or this mark when the text is
    // on the heap: its address and size are then in the bytes before.
    static constexpr char heapMark = static_cast<char>(0xFF);
    static_assert(sizeof(char*) + sizeof(std::uint32_t) < inlineCapacity);

    bool onHeap() const { return m_bytes[inlineCapacity] == heapMark; }
    char* heapData() const {
        char* data;
        std::memcpy(&data, m_bytes, sizeof data);
        return data;
    }
    void setInlineSize(std::size_t size) {
        m_bytes[size] = '\0';
        m_bytes[inlineCapacity] = static_cast<char>(inlineCapacity - size);
    }
    void release() {
        if (onHeap())
            delete[] heapData();
        setInlineSize(0);
    }

    alignas(8) char m_bytes[inlineCapacity + 1];
};

}  // namespace base
