#include "names_table.h"

#include <bit>
#include <functional>

namespace bse {

namespace {

std::size_t hash_name(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

void NamesTable::seal() {
    if (entries_.size() <= LINEAR_SCAN_LIMIT) return;
    slots_.assign(std::bit_ceil(entries_.size() * 2), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t index = 0; index < entries_.size(); ++index) {
        std::size_t slot = hash_name(entries_[index].name) & mask;
        while (slots_[slot] != 0 && entries_[slots_[slot] - 1].name != entries_[index].name) slot = (slot + 1) & mask;
        slots_[slot] = index + 1;  // a repeated name takes over the earlier one's slot
    }
}

const Value* NamesTable::find(std::string_view name) const {
    if (slots_.empty()) {
        for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
            if (entry->name == name) return &entry->value;
        return nullptr;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash_name(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& entry = entries_[slots_[slot] - 1];
        if (entry.name == name) return &entry.value;
    }
    return nullptr;
}

}  // namespace bse
