#include "unicode_properties.h"

namespace bse {

// placeholder until the generated tables land
bool is_white_space(char32_t code) { return code == ' ' || (code >= 9 && code <= 13); }
bool is_alphabetic(char32_t) { return false; }
bool is_number_nd_nl_no(char32_t) { return false; }

}  // namespace bse
