// Whether one text occurs in another, in time linear in their lengths.
#pragma once

#include <string_view>

namespace bse {

bool contains_text(std::string_view haystack, std::string_view needle);

}  // namespace bse
