"""A step from Python against the same step from C++: what a call from Python adds.

    PYTHONPATH=<prefix>/lib/python3.X/site-packages /usr/bin/python3 bench/python_step_bench.py

For each grid three copies of one seeded run play the same iterations, one
iteration a call: by simulation::advance in a C++ loop (vegdune._advance_natively),
by run.step() on the main thread (the run goes on in a helper thread while the
main thread watches for Ctrl-C), and by run.step() on another thread (stepping
on the calling thread with the GIL released). The copies draw the same numbers
and move the same slabs, so the differences are the cost of the calls alone.
Best of several rounds, in microseconds a call.

The second table times calls on a run that is already complete: each call
still checks the vegetation written from Python and notes it again (work that
grows with the grid), while advance itself only builds the run's tables.
"""

import threading
import time

import vegdune

CALLS = {8: 4000, 50: 600, 100: 200, 200: 50}
ROUNDS = 5


def on_thread(function):
    box = []
    worker = threading.Thread(target=lambda: box.append(function()))
    worker.start()
    worker.join()
    return box[0]


def stepped(run, calls):
    start = time.perf_counter()
    for _ in range(calls):
        run.step()
    return time.perf_counter() - start


def main():
    print(f"{'grid':>9} {'C++ us/call':>12} {'main us/call':>13} {'thread us/call':>15} "
          f"{'main extra':>11} {'thread extra':>13}")
    for size, calls in CALLS.items():
        best = {"native": float("inf"), "main": float("inf"), "thread": float("inf")}
        for _ in range(ROUNDS):
            base = vegdune.init(preset="transverse", size=size, iterations=calls + 1)
            base.seed(1)
            native, main_run, thread_run = base.copy(), base.copy(), base.copy()
            best["native"] = min(best["native"], vegdune._vegdune._advance_natively(native, calls, 1) / calls)
            best["main"] = min(best["main"], stepped(main_run, calls) / calls)
            best["thread"] = min(best["thread"], on_thread(lambda: stepped(thread_run, calls)) / calls)
            assert (native.heights == main_run.heights).all() and (native.heights == thread_run.heights).all()
        us = {k: v * 1e6 for k, v in best.items()}
        print(f"{size:>4} x{size:<4} {us['native']:12.1f} {us['main']:13.1f} {us['thread']:15.1f} "
              f"{us['main'] - us['native']:11.1f} {us['thread'] - us['native']:13.1f}")


def idle_calls():
    print(f"\n{'grid':>9} {'C++ us/call':>12} {'run() us/call':>14} {'extra':>8} {'extra, view kept':>16}")
    for size in (8, 100, 200, 701):
        run = vegdune.init(size=size, iterations=0)
        calls = 200
        native = min(vegdune._vegdune._advance_natively(run, calls, 1) / calls for _ in range(ROUNDS))
        python = float("inf")
        for _ in range(ROUNDS):
            start = time.perf_counter()
            for _ in range(calls):
                run.run()
            python = min(python, (time.perf_counter() - start) / calls)
        view = run.vegetation  # while a vegetation view lives, every call checks what it may have written
        watched = float("inf")
        for _ in range(ROUNDS):
            start = time.perf_counter()
            for _ in range(calls):
                run.run()
            watched = min(watched, (time.perf_counter() - start) / calls)
        del view
        print(f"{size:>4} x{size:<4} {native * 1e6:12.1f} {python * 1e6:14.1f} {(python - native) * 1e6:8.1f} "
              f"{(watched - native) * 1e6:16.1f}")


if __name__ == "__main__":
    main()
    idle_calls()
