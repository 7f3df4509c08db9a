#include "text_forms.h"

namespace bse {

// placeholders until the text forms land
std::string display_text(const Value&) { return "?"; }
std::string element_text(const Value&) { return "?"; }
std::string float_text(double) { return "?"; }
std::string decimal_text(const Value&) { return "?"; }

}  // namespace bse
