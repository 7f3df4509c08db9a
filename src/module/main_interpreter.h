// The refusal of every interpreter but the main one, shared by the modules.
#pragma once

#include <Python.h>

namespace bse {

// True in the main interpreter; otherwise false with ImportError set, naming
// `module_name`. A module's objects kept between calls belong to one
// interpreter. Only the main one may own them: were the first importer
// allowed to claim them, a sub-interpreter importing first would lock the
// main interpreter out for the rest of the process.
bool in_main_interpreter(const char* module_name);

}  // namespace bse
