"""Memory held by the per-thread parse caches: many distinct long texts, each
evaluated once, on one thread or on several, with the peak and final resident
sizes; and the parse time per byte of one long text.

    python bench/cache_memory.py texts --kind sum --count 1024
    python bench/cache_memory.py texts --kind list --count 200 --threads 3
    python bench/cache_memory.py tree --kind sum     (glibc only)
    python bench/cache_memory.py parse-time

Each measurement runs in the process it is started in, so run one per process
to keep the figures apart.
"""

from __future__ import annotations

import argparse
import ctypes
import gc
import threading
import time

from bron_simpleeval import fast_eval

MEGABYTE = 1024 * 1024
PARSE_CACHE_LIMIT = 1024


def status_kib(field: str) -> int:
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def resident_mb() -> float:
    return status_kib("VmRSS") / 1024


def peak_mb() -> float:
    return status_kib("VmHWM") / 1024


KINDS = ["sum", "list", "names", "mixed"]


# Texts of 40 to 64 KiB, distinct by a suffix.
def long_text(kind: str, serial: int) -> str:
    if kind == "sum":
        return "1+" * 32000 + f"{serial}"
    if kind == "list":
        return "[" + "1," * 20000 + f"{serial}]"
    if kind == "names":
        return "x+" * 32000 + f"{serial}"
    if kind == "mixed":
        return "[" + "(x, 'text of some length', 1.5, abs(x), {1: 2})," * 1000 + f"{serial}]"
    raise ValueError(kind)


def expected_of(kind: str, serial: int):
    if kind == "sum":
        return 32000 + serial
    if kind == "list":
        return [1] * 20000 + [serial]
    if kind == "mixed":
        return [(1, "text of some length", 1.5, 1, {1: 2})] * 1000 + [serial]
    return 32000 + serial


def evaluate_many(kind: str, first: int, count: int, done: threading.Barrier | None = None) -> None:
    for serial in range(first, first + count):
        assert fast_eval(long_text(kind, serial), {"x": 1}) == expected_of(kind, serial)
    if done:  # stay alive, cache and all, until every thread is measured
        done.wait()
        done.wait()


def measure_texts(kind: str, count: int, threads: int) -> None:
    gc.collect()
    before = resident_mb()
    started = time.perf_counter()
    if threads == 0:
        evaluate_many(kind, 0, count)
        after_calls = resident_mb()
    else:
        done = threading.Barrier(threads + 1)
        workers = [
            threading.Thread(target=evaluate_many, args=(kind, t * count, count, done)) for t in range(threads)
        ]
        for worker in workers:
            worker.start()
        done.wait()
        alive = resident_mb()
        done.wait()
        for worker in workers:
            worker.join()
        after_calls = resident_mb()
        print(f"resident while every thread is alive: {alive:.0f} MB")
    elapsed = time.perf_counter() - started
    # Short texts, enough to fill the cache: its long trees go at the emptying.
    for serial in range(PARSE_CACHE_LIMIT + 1):
        fast_eval(f"{serial} + 1", {})
    print(
        f"kind={kind} count={count} threads={threads or 'main'}: before {before:.0f} MB, "
        f"peak {peak_mb():.0f} MB, after the calls (threads ended) {after_calls:.0f} MB, "
        f"after emptying the main thread's cache {resident_mb():.0f} MB, {elapsed:.1f} s"
    )


class MallocInfo(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_size_t)
        for name in "arena ordblks smblks hblks hblkhd usmblks fsmblks uordblks fordblks keepcost".split()
    ]


# The bytes the C library (glibc) has handed out and not taken back, headers
# of the blocks included.
def allocated_bytes() -> int:
    libc = ctypes.CDLL("libc.so.6")
    libc.mallinfo2.restype = MallocInfo
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


# What one cache entry (text, tree and bookkeeping) holds: the growth of the
# allocated bytes while the main thread's cache takes `count` more entries.
def measure_tree(kind: str, count: int) -> None:
    text_bytes = len(long_text(kind, 0))
    evaluate_many(kind, -2, 2)
    before = allocated_bytes()
    evaluate_many(kind, 0, count)
    per_entry = (allocated_bytes() - before) / count
    print(f"kind={kind}: {text_bytes} bytes of text, {per_entry:.0f} bytes per cache entry, "
          f"{per_entry / text_bytes:.1f} per byte of text")


# The call's time is the parse's: `0 and (...)` never evaluates the long
# operand, and a text this long is never cached. The time is the process's
# processor time, so that other work on the machine counts less.
def measure_parse_time() -> None:
    for kind, body in (("sum", "1+"), ("list", "1,")):
        for megabytes in (0.25, 1, 4, 8):
            repeats = int(megabytes * 500_000)
            inner = body * repeats + "1"
            text = "0 and (" + (inner if kind == "sum" else "[" + inner + "]") + ")"
            best = float("inf")
            for _ in range(3):
                started = time.process_time()
                fast_eval(text, {})
                best = min(best, time.process_time() - started)
            print(f"{kind} {len(text)} bytes: {best * 1000:.1f} ms, {best / len(text) * 1e9:.1f} ns per byte")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    texts = commands.add_parser("texts")
    texts.add_argument("--kind", choices=KINDS, default="sum")
    texts.add_argument("--count", type=int, default=1024)
    texts.add_argument("--threads", type=int, default=0, help="0: the main thread alone")
    tree = commands.add_parser("tree")
    tree.add_argument("--kind", choices=KINDS, default="sum")
    tree.add_argument("--count", type=int, default=8)
    commands.add_parser("parse-time")
    arguments = parser.parse_args()
    if arguments.command == "texts":
        measure_texts(arguments.kind, arguments.count, arguments.threads)
    elif arguments.command == "tree":
        measure_tree(arguments.kind, arguments.count)
    else:
        measure_parse_time()


if __name__ == "__main__":
    main()
