"""The --jsonl run: reads the lines, evaluates them here or in worker
processes, writes their outcomes in input order, and shows progress."""

from __future__ import annotations

import collections
import contextlib
import os
import signal
import stat
import sys
from collections.abc import Callable, Iterator
from typing import TYPE_CHECKING, BinaryIO

from ._cli_expression import Evaluate
from ._cli_records import Batch, Outcome, evaluate_block, evaluate_line, line_count, start_worker

if TYPE_CHECKING:
    from concurrent.futures import Future, ProcessPoolExecutor

# A run shorter than this shows no progress bar at all.
PROGRESS_DELAY_SECONDS = 1.0
# Bytes of whole lines sent to a worker at a time: some thousands of lines,
# enough to make the cost of sending them small beside their evaluation.
BLOCK_BYTES = 256 * 1024
# Blocks in flight per worker: one being evaluated, one waiting, so that no
# worker idles while its previous block travels, and memory stays bounded
# whatever the size of the input.
BLOCKS_PER_WORKER = 2

Advance = Callable[[int], None]


class WorkerLost(Exception):
    """A worker process ended in the middle of the run (killed, out of memory)."""


def run_batch(batch: Batch, evaluate: Evaluate, stream: BinaryIO, jobs: int, exit_status: bool = False) -> int:
    """Writes each line's outcome to standard output; 1 if a line failed, or
    with `exit_status` if the last line's result is False or None (or there
    was no line). `evaluate` is the batch's EXPR prepared in this process;
    workers prepare their own."""
    failed = False
    held = False
    output = sys.stdout.buffer
    # The bytes go below the text layer, which alone would flush at each line
    # on a terminal: a person typing lines sees each result at once all the same.
    flush_each = sys.stdout.line_buffering
    with watched(stream) as (advance, report):
        for written, complaint, held in outcomes(batch, evaluate, stream, jobs, advance):
            if written is not None:
                output.write(written)
                if flush_each:
                    output.flush()
            if complaint is not None:
                report(complaint)
                failed = True
    output.flush()
    return 1 if failed or (exit_status and not held) else 0


def outcomes(batch: Batch, evaluate: Evaluate, stream: BinaryIO, jobs: int, advance: Advance | None) -> Iterator[Outcome]:
    if jobs > 1:
        return outcomes_in_workers(batch, stream, jobs, advance)
    # Line by line: each result is known as soon as its line is read, which
    # a slow producer (tail -f) or a person typing lines waits for.
    lines = stream if advance is None else counted(stream, advance)
    return (evaluate_line(batch, evaluate, number, line) for number, line in enumerate(lines, start=1))


def counted(stream: BinaryIO, advance: Advance) -> Iterator[bytes]:
    for line in stream:
        yield line
        advance(len(line))


def outcomes_in_workers(batch: Batch, stream: BinaryIO, jobs: int, advance: Advance | None) -> Iterator[Outcome]:
    """The outcomes in input order; blocks go out to the workers ahead of the
    one awaited, at most BLOCKS_PER_WORKER per worker."""
    executor = started_workers(batch, jobs)
    finished = False
    try:
        pending: collections.deque[Future[tuple[bytes, list[str], bool]]] = collections.deque()
        for first_number, block in numbered_blocks(stream):
            pending.append(executor.submit(evaluate_block, first_number, block))
            if advance is not None:
                advance(len(block))
            if len(pending) >= jobs * BLOCKS_PER_WORKER:
                yield from block_outcomes(pending.popleft())
        while pending:
            yield from block_outcomes(pending.popleft())
        finished = True
    finally:
        # After a whole run, wait for the idle workers and the executor's
        # own thread to end: left to the interpreter's exit, that thread can
        # still be writing to its wake-up pipe as the pipe closes, and prints
        # "OSError: [Errno 9] Bad file descriptor". On Ctrl-C or a closed
        # pipe, drop the blocks not begun; the workers end once their
        # current block is done.
        executor.shutdown(wait=finished, cancel_futures=True)


def block_outcomes(done: Future[tuple[bytes, list[str], bool]]) -> Iterator[Outcome]:
    """The block's output, then its reports. The output's outcome holds as
    its last line did; a report after it means the run failed in any case."""
    from concurrent.futures import BrokenExecutor

    try:
        written, reports, held = done.result()
    except BrokenExecutor as error:
        raise WorkerLost(f"a worker process ended unexpectedly ({error})") from None
    yield Outcome(written, held=held)
    for report in reports:
        yield Outcome(None, report)


def started_workers(batch: Batch, jobs: int) -> ProcessPoolExecutor:
    # Imported only here: a run without workers starts faster without them.
    import multiprocessing
    from concurrent.futures import ProcessPoolExecutor

    # Spawned, not forked: a fork would copy this process's threads' locks
    # (the progress bar's, the executor's) in whatever state they are in.
    executor = ProcessPoolExecutor(
        jobs, mp_context=multiprocessing.get_context("spawn"), initializer=start_worker, initargs=(batch,)
    )
    # The executor starts a worker at a submission that finds none idle; the
    # workers, started while SIGINT is ignored, ignore it from their first
    # instruction on, so that Ctrl-C interrupts this process alone and no
    # worker writes a traceback.
    with sigint_ignored():
        for _ in range(jobs):
            executor.submit(int)
    return executor


@contextlib.contextmanager
def sigint_ignored() -> Iterator[None]:
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


def numbered_blocks(stream: BinaryIO) -> Iterator[tuple[int, bytes]]:
    """Blocks of about BLOCK_BYTES of whole lines, each with the number of its first line."""
    first_number = 1
    while block := stream.read(BLOCK_BYTES):
        block += stream.readline()  # to the end of the line the read stopped in
        yield first_number, block
        first_number += line_count(block)


@contextlib.contextmanager
def watched(stream: BinaryIO) -> Iterator[tuple[Advance | None, Callable[[str], None]]]:
    """A way to count the bytes read (None: no progress bar) and a way to
    report on standard error. The bar is shown when a person watches standard
    error (and is not typing the input) and tqdm is installed."""
    tqdm = progress_bar_class() if sys.stderr.isatty() and not stream.isatty() else None
    if tqdm is None:
        yield None, print_report
        return
    with tqdm(
        total=bytes_left(stream),
        unit="B",
        unit_scale=True,
        delay=PROGRESS_DELAY_SECONDS,
        file=sys.stderr,
        leave=False,
    ) as bar:
        # Written through the bar so that a report does not tear it.
        yield bar.update, lambda text: bar.write(text, file=sys.stderr)


def progress_bar_class() -> type | None:
    """tqdm's bar, or None: it comes with the optional `cli` extra."""
    try:
        from tqdm import tqdm  # type: ignore[import-untyped, unused-ignore]
    except ImportError:
        return None
    return tqdm  # type: ignore[no-any-return, unused-ignore]


def bytes_left(stream: BinaryIO) -> int | None:
    """Bytes left in a regular file; None for a pipe or a terminal."""
    try:
        status = os.fstat(stream.fileno())
        return status.st_size - stream.tell() if stat.S_ISREG(status.st_mode) else None
    except (OSError, ValueError):
        return None


def print_report(text: str) -> None:
    print(text, file=sys.stderr)
