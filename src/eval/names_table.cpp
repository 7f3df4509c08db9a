#include "names_table.h"

#include <algorithm>
#include <bit>

#include "../core/text_hash.h"

namespace bse {

namespace {

// Names are short and differ mostly in their first or last byte ("x" and
// "y", "ratio_1" and "ratio_7"): those two bytes reject most candidates, and
// one comparison of 64-bit words settles the rest up to 8 bytes.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    if (a.front() != b.front() || a.back() != b.back()) return false;
    return texts_equal(a, b);
}

}  // namespace

void NamesTable::build_index() const {
    slots_.assign(std::bit_ceil(entries_.size() * 2), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t index = 0; index < entries_.size(); ++index) {
        std::size_t slot = hash_text(entries_[index].name) & mask;
        while (slots_[slot] != 0 && entries_[slots_[slot] - 1].name != entries_[index].name) slot = (slot + 1) & mask;
        slots_[slot] = index + 1;  // a repeated name takes over the earlier one's slot
    }
}

// Backwards, so that a later entry with the same text wins.
const NamesTable::Entry* NamesTable::scan(std::string_view name) const {
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
        if (same_text(entry->name, name)) return &*entry;
    return nullptr;
}

const NamesTable::Entry* NamesTable::scan_within_budget(std::string_view name) const {
    const Entry* found = scan(name);
    const std::size_t examined = found ? static_cast<std::size_t>(entries_.data() + entries_.size() - found) : entries_.size();
    scan_budget_ -= std::min(scan_budget_, examined);
    return found;
}

const NamesTable::Entry* NamesTable::locate(std::string_view name) const {
    if (always_scanned_) return scan(name);
    if (slots_.empty()) {
        if (scan_budget_ > 0) return scan_within_budget(name);
        build_index();
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash_text(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& entry = entries_[slots_[slot] - 1];
        if (same_text(entry.name, name)) return &entry;
    }
    return nullptr;
}

std::uint32_t NamesTable::position_unhinted(std::string_view name, std::uint32_t& hint) const {
    const Entry* found = locate(name);
    if (!found) return NOT_FOUND;
    hint = static_cast<std::uint32_t>(found - entries_.data());
    return hint;
}

}  // namespace bse
