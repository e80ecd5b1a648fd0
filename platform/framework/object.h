// The root of the framework's object classes: every object of a framework
// class is allocated through the framework's allocator (platform/framework/memory.h).
#pragma once

#include <cstddef>

// Base of the framework's classes. Its class-level operator new and delete
// send every heap object of a derived class to the framework allocator, which
// tracks it for the leak report and throws CMemoryException instead of
// returning null.
class CObject {
  public:
    virtual ~CObject() = default;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;
    // Placement forms, so that objects can still be built in given storage.
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

  protected:
    CObject() = default;
};
