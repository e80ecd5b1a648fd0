// Turns each parsed resource into its body and hands them to the format
// library's .res writer.
#include "tools/rc/res_writer.h"

#include <variant>

#include "platform/resfmt/res_file.h"

namespace rc {

namespace {

// std::visit picks the overload by the alternative held in Resource::body, so a new alternative
// there needs an overload here too.
struct BodyWriter {
    std::vector<std::byte> operator()(const resfmt::DialogTemplate& dialog) const {
        return resfmt::writeDialogTemplate(dialog);
    }
    std::vector<std::byte> operator()(const resfmt::StringBlock& block) const {
        return resfmt::writeStringBlock(block);
    }
};

}  // namespace

std::vector<std::byte> writeResFile(const std::vector<Resource>& resources) {
    // Holds every body until the final call returns. The reserve covers one push per resource, so
    // growth never moves earlier elements.
    std::vector<std::vector<std::byte>> bodies;
    bodies.reserve(resources.size());
    std::vector<resfmt::ResourceEntry> entries;
    entries.reserve(resources.size());
    for (const Resource& resource : resources) {
        bodies.push_back(std::visit(BodyWriter{}, resource.body));
        // Fields are matched by position: memoryFlags precedes language, the reverse of Resource,
        // and both are 16-bit, so a swap would compile unnoticed.
        entries.push_back(resfmt::ResourceEntry{
            resource.type, resource.name, 0, resource.memoryFlags, resource.language,
            resource.version, resource.characteristics, bodies.back()});
    }
    return resfmt::writeResFile(entries);
}

}  // namespace rc
