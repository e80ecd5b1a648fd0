// Resources embedded in the executable: the bytes of a standard 32-bit .res
// file, looked up by type, name and language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/user/types.h"

inline constexpr WORD LANG_ID_NEUTRAL = 0x0000;

constexpr WORD MAKELANGID(WORD primary, WORD sub) {
    return static_cast<WORD>((sub << 10) | primary);
}

// Makes `resFile` (a whole .res file, kept alive by the caller) the module's
// resources. Returns false, leaving the previous ones, when it is malformed.
// Prints the reason for a rejection to standard error.
bool SetModuleResources(std::span<const std::byte> resFile);
// The same, giving the reason for a rejection in `error` instead.
bool SetModuleResources(std::span<const std::byte> resFile, std::string* error);

// Finds a resource by type and name (each an integer via MAKEINTRESOURCE or a
// string) in language `language`: the exact language first, then the neutral
// language, then the first of that type and name. Null when there is none.
HRSRC FindResourceEx(HINSTANCE module, const char* type, const char* name, WORD language);
HRSRC FindResource(HINSTANCE module, const char* name, const char* type);
HGLOBAL LoadResource(HINSTANCE module, HRSRC resource);
const void* LockResource(HGLOBAL data);
DWORD SizeofResource(HINSTANCE module, HRSRC resource);
// The language of the current thread's user interface, used by FindResource:
// English (United Kingdom), 0x0809.
WORD GetUserDefaultUILanguage();
