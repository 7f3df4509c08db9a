// The functions an Evaluator was given, as the walk's FunctionSource.
#pragma once

#include <Python.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../eval/function_source.h"

namespace bse {

// Python callables by name, fixed once read: lookups change nothing, so
// that evaluations on any thread share them.
class PythonFunctions final : public FunctionSource {
public:
    PythonFunctions() = default;
    PythonFunctions(const PythonFunctions&) = delete;
    PythonFunctions& operator=(const PythonFunctions&) = delete;
    ~PythonFunctions();

    // Takes in every entry of `functions`, a mapping of str to callables;
    // false with TypeError (or the mapping's own error) set otherwise.
    bool read(PyObject* functions);

    std::uint32_t find(std::string_view name) const override;
    // The callable is called with the arguments converted as results are,
    // counted against the interpreter's recursion limit; its result is
    // read as a name's value is. An exception it raises is kept set.
    Result<Value> call(std::uint32_t index, std::span<Value> arguments) const override;

    // The number of functions read.
    std::size_t size() const { return functions_.size(); }

    // Visits the callables, for the garbage collector (a callable may refer
    // back to the Evaluator that holds it).
    int visit(visitproc visit, void* arg) const;

private:
    struct Function {
        PyObject* name;  // an exact str, whose UTF-8 the index views
        PyObject* callable;
    };
    bool add(PyObject* name, PyObject* callable);

    std::vector<Function> functions_;
    std::unordered_map<std::string_view, std::uint32_t> index_;
};

}  // namespace bse
