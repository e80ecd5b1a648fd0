# Writes OUTPUT, a C++ file holding the bytes of INPUT (a .res file) that
# registers them as the module's resources during static initialisation.
file(READ ${INPUT} HEX HEX)
string(LENGTH "${HEX}" HEX_LENGTH)
math(EXPR BYTE_COUNT "${HEX_LENGTH} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BYTES "${HEX}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" BYTES "${BYTES}")
file(WRITE ${OUTPUT} "// Generated from tamsery.res by EmbedResources.cmake; do not edit.
#include <cstddef>
#include <span>

#include \"platform/user/resource.h\"

namespace {
alignas(4) const unsigned char resourceBytes[${BYTE_COUNT}] = {
${BYTES}};
const bool registered =
    SetModuleResources(std::as_bytes(std::span<const unsigned char>(resourceBytes)));
}  // namespace
")
