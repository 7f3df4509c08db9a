#include "evaluator_types.h"

#include <new>
#include <utility>
#include <string_view>

#include "evaluator.h"
#include "functions.h"
#include "guarded_call.h"
#include "names.h"
#include "raise_error.h"
#include "utf8_view.h"

namespace bse {

namespace {

PyTypeObject* expression_type = nullptr;

// What the evaluations of an Evaluator share, fixed at its construction.
struct EvaluatorObject {
    PyObject_HEAD
    PythonFunctions* functions;  // nullptr when it was given none
    Limits limits;
};

// A parsed text and what it refers to, fixed at compile. The tree is this
// object's alone (never in a thread's parse cache), so that any thread may
// evaluate it under the interpreter lock; its count changes only at
// creation and destruction.
struct ExpressionObject {
    PyObject_HEAD
    ParsedRef tree;
    PyObject* text;       // an exact str: its UTF-8 is the tree's text
    PyObject* names;      // tuple of str
    PyObject* functions;  // tuple of str
    PyObject* evaluator;  // the Evaluator that compiled it, whose settings it evaluates with
};

EvaluatorObject* as_evaluator(PyObject* self) { return reinterpret_cast<EvaluatorObject*>(self); }

ParseOptions parse_options_of(const Limits& limits) {
    return {Grammar::Extended, static_cast<std::uint32_t>(limits.text_chars),
            static_cast<std::uint32_t>(limits.nesting_depth)};
}

EvaluationRules rules_of(PyObject* evaluator) {
    const EvaluatorObject* settings = as_evaluator(evaluator);
    // Without functions no Python code runs during the walk, which may then
    // read the caller's containers where it reaches into them.
    const NameValues values = settings->functions ? NameValues::WithContainers : NameValues::WithContainerViews;
    return {parse_options_of(settings->limits), values, settings->functions, &settings->limits};
}

// --- limits ----------------------------------------------------------------

// One setting of `limits`: its key, and where it goes in Limits with the
// default, which is also its maximum.
struct LimitSetting {
    const char* key;
    std::uint64_t maximum;
    void (*store)(Limits&, std::uint64_t);
};

constexpr LimitSetting LIMIT_SETTINGS[] = {
    {"text_length", MAX_TEXT_CHARS, [](Limits& l, std::uint64_t v) { l.text_chars = v; }},
    {"power", MAX_POWER_OPERAND, [](Limits& l, std::uint64_t v) { l.power_operand = static_cast<long>(v); }},
    {"shift", MAX_SHIFT_COUNT, [](Limits& l, std::uint64_t v) { l.shift_count = static_cast<long>(v); }},
    {"nesting_depth", MAX_NESTING_DEPTH, [](Limits& l, std::uint64_t v) { l.nesting_depth = v; }},
    {"work", MAX_WORK_WORDS, [](Limits& l, std::uint64_t v) { l.work_words = v; }},
    {"memory", MAX_EVALUATION_BYTES, [](Limits& l, std::uint64_t v) { l.evaluation_bytes = v; }},
};

const LimitSetting* limit_setting(PyObject* key) {
    if (!PyUnicode_Check(key)) return nullptr;
    for (const LimitSetting& setting : LIMIT_SETTINGS)
        if (PyUnicode_CompareWithASCIIString(key, setting.key) == 0) return &setting;
    return nullptr;
}

// One entry of `limits` into `limits`; false with the error set.
bool read_limit(PyObject* key, PyObject* value, Limits& limits) {
    const LimitSetting* setting = limit_setting(key);
    if (!setting) {
        PyErr_Format(PyExc_ValueError,
                     "unknown limit %R: the limits are text_length, power, shift, nesting_depth, work and memory", key);
        return false;
    }
    if (!PyLong_Check(value) || PyBool_Check(value)) {
        PyErr_Format(PyExc_TypeError, "limits['%s'] must be int, not %.200s", setting->key, Py_TYPE(value)->tp_name);
        return false;
    }
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (number == -1 && PyErr_Occurred()) return false;
    if (overflow < 0 || (overflow == 0 && number < 0)) {
        PyErr_Format(PyExc_ValueError, "limits['%s'] must not be negative", setting->key);
        return false;
    }
    if (overflow > 0 || static_cast<std::uint64_t>(number) > setting->maximum) {
        PyErr_Format(PyExc_ValueError, "limits['%s'] may be at most %llu", setting->key,
                     static_cast<unsigned long long>(setting->maximum));
        return false;
    }
    setting->store(limits, static_cast<std::uint64_t>(number));
    return true;
}

// Every entry of the mapping `given`; false with the error set.
bool read_limits(PyObject* given, Limits& limits) {
    PyObject* entries = PyDict_New();
    bool read = entries && PyDict_Update(entries, given) == 0;
    Py_ssize_t position = 0;
    PyObject* key;
    PyObject* value;
    while (read && PyDict_Next(entries, &position, &key, &value)) read = read_limit(key, value, limits);
    Py_XDECREF(entries);
    return read;
}

// --- Evaluator ---------------------------------------------------------------

PyObject* evaluator_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"functions", "limits", nullptr};
    PyObject* functions = Py_None;
    PyObject* limits = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O$O:Evaluator", const_cast<char**>(keywords), &functions,
                                     &limits))
        return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    auto* evaluator = as_evaluator(self);
    new (&evaluator->limits) Limits();
    if (limits != Py_None && !read_limits(limits, evaluator->limits)) Py_CLEAR(self);
    if (!self || functions == Py_None) return self;
    evaluator->functions = new PythonFunctions();
    if (!evaluator->functions->read(functions)) Py_CLEAR(self);
    // An empty mapping is as good as none, whose evaluations run no Python
    // code during the walk and so need not guard against it.
    if (self && evaluator->functions->size() == 0) delete std::exchange(evaluator->functions, nullptr);
    return self;
}

PyObject* evaluator_new_guarded(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded_call([&] { return evaluator_new(type, args, kwargs); });
}

// A function may refer back to its Evaluator (a closure that evaluates
// again): the collector sees the callables, and clearing drops them.
int evaluator_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    const PythonFunctions* functions = as_evaluator(self)->functions;
    return functions ? functions->visit(visit, arg) : 0;
}

int evaluator_clear(PyObject* self) {
    delete std::exchange(as_evaluator(self)->functions, nullptr);
    return 0;
}

void evaluator_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    evaluator_clear(self);
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* evaluator_evaluate(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2) {
        PyErr_Format(PyExc_TypeError, "evaluate() takes exactly 2 arguments (%zd given)", nargs);
        return nullptr;
    }
    return guarded_call([&] { return evaluate_text_placed(args[0], args[1], rules_of(self)); });
}

// A plain str copy of a str subclass: the expression keeps a text no
// method of the caller's can change.
PyObject* new_expression(PyObject* evaluator, PyObject* expr) {
    std::string_view text;
    if (!take_text("compile() argument", expr, text)) return nullptr;
    Result<ParsedRef> parsed = parse_uncached(text, parse_options_of(as_evaluator(evaluator)->limits));
    if (!parsed.ok()) {
        raise_placed_eval_error(parsed.error(), expr, text);
        return nullptr;
    }
    PyObject* names;
    PyObject* functions;
    if (!references_tuples(parsed.value()->arena(), names, functions)) return nullptr;
    auto* expression = PyObject_GC_New(ExpressionObject, expression_type);
    if (!expression) {
        Py_DECREF(names);
        Py_DECREF(functions);
        return nullptr;
    }
    new (&expression->tree) ParsedRef(parsed.take());
    expression->text = PyUnicode_FromObject(expr);
    expression->names = names;
    expression->functions = functions;
    expression->evaluator = Py_NewRef(evaluator);
    if (!expression->text) {
        Py_DECREF(expression);
        return nullptr;
    }
    PyObject_GC_Track(expression);
    return reinterpret_cast<PyObject*>(expression);
}

PyObject* evaluator_compile(PyObject* self, PyObject* expr) {
    return guarded_call([&] { return new_expression(self, expr); });
}

PyMethodDef evaluator_methods[] = {
    {"evaluate", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(evaluator_evaluate)), METH_FASTCALL,
     "evaluate($self, expr, names, /)\n--\n\n"
     "The value of expr with names, its parse kept in this thread's cache."},
    {"compile", evaluator_compile, METH_O,
     "compile($self, expr, /)\n--\n\n"
     "expr parsed once into an Expression; raises what evaluating it would for a\n"
     "text that cannot be evaluated whatever the names."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot evaluator_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(evaluator_new_guarded)},
    {Py_tp_dealloc, reinterpret_cast<void*>(evaluator_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(evaluator_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(evaluator_clear)},
    {Py_tp_methods, evaluator_methods},
    {Py_tp_doc, const_cast<char*>("Evaluator(functions=None, *, limits=None)\n--\n\n"
                                  "Evaluates expression texts; reusable, and shareable between threads.")},
    {0, nullptr},
};

PyType_Spec evaluator_spec = {
    "bron_simpleeval.Evaluator", sizeof(EvaluatorObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC,
    evaluator_slots,
};

// --- Expression --------------------------------------------------------------

ExpressionObject* as_expression(PyObject* self) { return reinterpret_cast<ExpressionObject*>(self); }

// An Expression holds its Evaluator, which a function of that Evaluator
// may hold in turn: the collector sees the reference (the Evaluator's
// clearing breaks such a cycle).
int expression_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(as_expression(self)->evaluator);
    return 0;
}

void expression_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    ExpressionObject* expression = as_expression(self);
    expression->tree.~ParsedRef();
    Py_XDECREF(expression->text);
    Py_XDECREF(expression->names);
    Py_XDECREF(expression->functions);
    Py_XDECREF(expression->evaluator);
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_Del(self);
    Py_DECREF(type);
}

PyObject* evaluate_expression(ExpressionObject* expression, PyObject* names_dict) {
    if (!PyDict_Check(names_dict)) {
        PyErr_Format(PyExc_TypeError, "evaluate() argument must be dict, not %.200s", Py_TYPE(names_dict)->tp_name);
        return nullptr;
    }
    return evaluate_with_dict(*expression->tree, names_dict, rules_of(expression->evaluator), expression->text,
                              expression->tree->text());
}

PyObject* expression_evaluate(PyObject* self, PyObject* names_dict) {
    return guarded_call([&] { return evaluate_expression(as_expression(self), names_dict); });
}

PyObject* expression_repr(PyObject* self) { return PyUnicode_FromFormat("Expression(%R)", as_expression(self)->text); }

PyObject* expression_text(PyObject* self, void*) { return Py_NewRef(as_expression(self)->text); }
PyObject* expression_names(PyObject* self, void*) { return Py_NewRef(as_expression(self)->names); }
PyObject* expression_functions(PyObject* self, void*) { return Py_NewRef(as_expression(self)->functions); }

PyGetSetDef expression_getset[] = {
    {"text", expression_text, nullptr, "The expression text, as compiled.", nullptr},
    {"names", expression_names, nullptr, "The free names the text reads, each once, in first-use order.", nullptr},
    {"functions", expression_functions, nullptr, "The functions the text calls, each once, in first-use order.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef expression_methods[] = {
    {"evaluate", expression_evaluate, METH_O,
     "evaluate($self, names, /)\n--\n\nThe value of the expression with names."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot expression_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(expression_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(expression_traverse)},
    {Py_tp_repr, reinterpret_cast<void*>(expression_repr)},
    {Py_tp_methods, expression_methods},
    {Py_tp_getset, expression_getset},
    {Py_tp_doc, const_cast<char*>("A text parsed once by Evaluator.compile; immutable, shareable between threads.")},
    {0, nullptr},
};

PyType_Spec expression_spec = {
    "bron_simpleeval.Expression", sizeof(ExpressionObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_HAVE_GC,
    expression_slots,
};

bool add_type(PyObject* module, PyType_Spec& description, PyTypeObject** kept) {
    PyObject* type = PyType_FromSpec(&description);
    if (!type) return false;
    if (kept) *kept = reinterpret_cast<PyTypeObject*>(Py_NewRef(type));
    const bool added = PyModule_AddType(module, reinterpret_cast<PyTypeObject*>(type)) == 0;
    Py_DECREF(type);
    return added;
}

}  // namespace

bool add_evaluator_types(PyObject* module) {
    return add_type(module, evaluator_spec, nullptr) && add_type(module, expression_spec, &expression_type);
}

}  // namespace bse
