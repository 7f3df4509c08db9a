#include "names_table.h"

#include <bit>

#include "text_hash.h"

namespace bse {

namespace {

// Most candidates differ in length or first byte; only the rest cost a
// call of memcmp.
bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a == b));
}

thread_local std::unique_ptr<NamesTable> idle_table;

// A table kept for reuse holds on to its storage; one grown by a huge
// `names` dict is let go instead, so that a thread never keeps more than
// this many entries' worth.
constexpr std::size_t KEPT_ENTRIES_LIMIT = 4096;

}  // namespace

void NamesTable::seal() {
    if (entries_.size() <= LINEAR_SCAN_LIMIT) return;
    slots_.assign(std::bit_ceil(entries_.size() * 2), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t index = 0; index < entries_.size(); ++index) {
        std::size_t slot = hash_text(entries_[index].name) & mask;
        while (slots_[slot] != 0 && entries_[slots_[slot] - 1].name != entries_[index].name) slot = (slot + 1) & mask;
        slots_[slot] = index + 1;  // a repeated name takes over the earlier one's slot
    }
}

const Value* NamesTable::find(std::string_view name) const {
    if (slots_.empty()) {
        for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
            if (same_text(entry->name, name)) return &entry->value;
        return nullptr;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash_text(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& entry = entries_[slots_[slot] - 1];
        if (same_text(entry.name, name)) return &entry.value;
    }
    return nullptr;
}

NamesTableLease::NamesTableLease() : table_(std::move(idle_table)) {
    if (!table_) table_ = std::make_unique<NamesTable>();
}

NamesTableLease::~NamesTableLease() {
    table_->clear();
    if (!idle_table && table_->capacity() <= KEPT_ENTRIES_LIMIT) idle_table = std::move(table_);
}

}  // namespace bse
