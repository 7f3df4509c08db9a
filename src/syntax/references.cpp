#include "references.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace bse {

namespace {

// One Name node: where it is, what it says, and whether it names the
// function of a call rather than a value to read.
struct Mention {
    std::uint32_t at;
    std::string_view identifier;
    bool called;
};

// The Name nodes in the order of the text, by one pass over the nodes. A
// Name node's ordinal (`third`) counts the Name nodes before it, and a
// call's Name node comes before the call, so each call marks a mention
// already made. Nodes are made children first, and a call's Name node
// after its arguments, so the handles' order is not the text's; no two
// Name nodes start at the same place.
std::vector<Mention> mentions_in_text_order(const ExprArena& arena) {
    std::vector<Mention> mentions;
    mentions.reserve(arena.name_count());
    for (ExprRef ref = 0; ref < arena.node_count(); ++ref) {
        const Expr& node = arena.resolve(ref);
        if (node.kind == ExprKind::Name) mentions.push_back({arena.position(node), arena.identifier(node), false});
        if (node.kind == ExprKind::Call) mentions[arena.resolve(node.third).third].called = true;
    }
    const auto by_place = [](const Mention& a, const Mention& b) { return a.at < b.at; };
    if (!std::is_sorted(mentions.begin(), mentions.end(), by_place))
        std::sort(mentions.begin(), mentions.end(), by_place);
    return mentions;
}

// Builds a list of identifiers, each once, in the order first added. A
// short list is searched; from SEARCHED_LIMIT entries on, a set keeps what
// it holds, so that a text of thousands of names stays linear.
class FirstAppearances {
public:
    explicit FirstAppearances(std::vector<std::string_view>& list) : list_(list) {}

    void add(std::string_view identifier) {
        if (list_.size() >= SEARCHED_LIMIT) {
            if (hashed_.insert(identifier).second) list_.push_back(identifier);
            return;
        }
        if (std::find(list_.begin(), list_.end(), identifier) != list_.end()) return;
        list_.push_back(identifier);
        if (list_.size() == SEARCHED_LIMIT) hashed_.insert(list_.begin(), list_.end());
    }

private:
    static constexpr std::size_t SEARCHED_LIMIT = 16;
    std::vector<std::string_view>& list_;
    std::unordered_set<std::string_view> hashed_;
};

}  // namespace

References references_of(const ExprArena& arena) {
    const std::vector<Mention> mentions = mentions_in_text_order(arena);
    // Room for every mention at once: a list grown one by one would be
    // allocated again at its second and third entry.
    const auto called = static_cast<std::size_t>(
        std::count_if(mentions.begin(), mentions.end(), [](const Mention& mention) { return mention.called; }));
    References references;
    references.names.reserve(mentions.size() - called);
    references.functions.reserve(called);
    FirstAppearances names(references.names);
    FirstAppearances functions(references.functions);
    for (const Mention& mention : mentions) (mention.called ? functions : names).add(mention.identifier);
    return references;
}

}  // namespace bse
