#include "names_table.h"

#include <bit>
#include <cstring>

namespace bse {

namespace {

std::uint64_t load_word(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

// The last 0 to 8 bytes as a word, with fixed-size loads only: a copy of a
// variable count would call memcpy and stall the load that follows it.
// Overlapping loads are fine because the length is hashed too.
std::uint64_t load_tail(const char* bytes, std::size_t count) {
    if (count >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + count - 4, 4);
        return std::uint64_t{high} << 32 | low;
    }
    if (count == 0) return 0;
    const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(bytes[i])}; };
    return byte(0) << 16 | byte(count / 2) << 8 | byte(count - 1);
}

std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
    const unsigned __int128 product = static_cast<unsigned __int128>(hash ^ word) * 0x9E3779B97F4A7C15u;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// Names are short: hashing them eight bytes at a time costs a multiply or
// two, where a byte-wise hash would cost one per byte.
std::size_t hash_name(std::string_view name) {
    const char* bytes = name.data();
    std::size_t left = name.size();
    std::uint64_t hash = name.size();
    for (; left > 8; left -= 8, bytes += 8) hash = mix(hash, load_word(bytes));
    return mix(hash, load_tail(bytes, left));
}

// Most candidates differ in length or first byte; only the rest cost a
// call of memcmp.
bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a == b));
}

thread_local std::unique_ptr<NamesTable> idle_table;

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
            if (same_text(entry->name, name)) return &entry->value;
        return nullptr;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash_name(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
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
    if (!idle_table) idle_table = std::move(table_);
}

}  // namespace bse
