#include "names_table.h"

#include <algorithm>
#include <bit>

#include "text_hash.h"

namespace bse {

namespace {

// Names are short and most candidates differ in length or first byte: a
// plain loop beats a call of memcmp.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

struct ThreadTable {
    NamesTable table;
    bool lent = false;
};

thread_local ThreadTable thread_table;

// The thread's table keeps its storage between calls, unless a huge
// `names` dict grew it beyond this many entries.
constexpr std::size_t KEPT_ENTRIES_LIMIT = 4096;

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

const Value* NamesTable::scan(std::string_view name) const {
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        if (same_text(entry->name, name)) {
            scan_budget_ -= std::min<std::size_t>(scan_budget_, entry - entries_.rbegin() + 1);
            return &entry->value;
        }
    }
    scan_budget_ -= std::min(scan_budget_, entries_.size());
    return nullptr;
}

const Value* NamesTable::find(std::string_view name) const {
    if (entries_.empty()) return nullptr;
    if (slots_.empty()) {
        if (scan_budget_ > 0) return scan(name);
        build_index();
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash_text(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& entry = entries_[slots_[slot] - 1];
        if (same_text(entry.name, name)) return &entry.value;
    }
    return nullptr;
}

NamesTableLease::NamesTableLease() {
    if (!thread_table.lent) {
        thread_table.lent = true;
        table_ = &thread_table.table;
        return;
    }
    nested_ = std::make_unique<NamesTable>();
    table_ = nested_.get();
}

NamesTableLease::~NamesTableLease() {
    if (nested_) return;
    if (table_->capacity() > KEPT_ENTRIES_LIMIT) {
        *table_ = NamesTable();
    } else {
        table_->clear();
    }
    thread_table.lent = false;
}

}  // namespace bse
