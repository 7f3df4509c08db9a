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

// By handle: whether the node is the Name node of a call's function.
std::vector<bool> function_names(const ExprArena& arena) {
    std::vector<bool> called(arena.node_count());
    for (ExprRef ref = 0; ref < arena.node_count(); ++ref) {
        const Expr& node = arena.resolve(ref);
        if (node.kind == ExprKind::Call) called[node.third] = true;
    }
    return called;
}

// The Name nodes in the order of the text. Nodes are made children first,
// and a call's Name node after its arguments, so the handles' order is not
// the text's; no two Name nodes start at the same place.
std::vector<Mention> mentions_in_text_order(const ExprArena& arena) {
    const std::vector<bool> called = function_names(arena);
    std::vector<Mention> mentions;
    mentions.reserve(arena.name_count());
    for (ExprRef ref = 0; ref < arena.node_count(); ++ref) {
        const Expr& node = arena.resolve(ref);
        if (node.kind != ExprKind::Name) continue;
        mentions.push_back({arena.position(node), arena.identifier(node), called[ref]});
    }
    std::sort(mentions.begin(), mentions.end(), [](const Mention& a, const Mention& b) { return a.at < b.at; });
    return mentions;
}

}  // namespace

References references_of(const ExprArena& arena) {
    References references;
    std::unordered_set<std::string_view> seen_names;
    std::unordered_set<std::string_view> seen_functions;
    for (const Mention& mention : mentions_in_text_order(arena)) {
        std::vector<std::string_view>& list = mention.called ? references.functions : references.names;
        std::unordered_set<std::string_view>& seen = mention.called ? seen_functions : seen_names;
        if (seen.insert(mention.identifier).second) list.push_back(mention.identifier);
    }
    return references;
}

}  // namespace bse
