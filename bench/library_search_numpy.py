#!/usr/bin/env python3
"""The numpy reference for bench_library_search: the same passages and query, scored by one
matrix-vector product (cosine similarity over normalised rows) and cut to the six best above 0.2,
on one thread. Prints the median milliseconds of one search, and on standard error the BLAS
library numpy loaded (and OpenBLAS's kernel, when it is OpenBLAS)."""
import os
import sys

for var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import ctypes  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402


def blas_in_use():
    """The BLAS shared objects this process has loaded, and OpenBLAS's core name if present."""
    with open("/proc/self/maps") as maps:
        paths = sorted({line.split()[-1] for line in maps if "blas" in line.split()[-1]})
    core = ""
    for path in paths:
        if "openblas" in path:
            try:
                lib = ctypes.CDLL(path)
                lib.openblas_get_corename.restype = ctypes.c_char_p
                core = " core " + lib.openblas_get_corename().decode()
            except (OSError, AttributeError):
                pass
    return ", ".join(paths) + core


def main():
    matrix_path, query_path, rows, dim, rounds = sys.argv[1:6]
    rows, dim, rounds = int(rows), int(dim), int(rounds)
    matrix = np.fromfile(matrix_path, dtype="<f4").reshape(rows, dim)
    query = np.fromfile(query_path, dtype="<f4")
    norms = np.sqrt(np.einsum("ij,ij->i", matrix, matrix))  # computed once, as the index does
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        scores = (matrix @ query) / (norms * np.sqrt(query @ query))
        above = np.flatnonzero(scores > 0.2)
        best = above[np.argsort(-scores[above], kind="stable")[:6]]
        times.append((time.perf_counter() - start) * 1000)
        assert best.size <= 6
    times.sort()
    print(f"{times[len(times) // 2]:.3f}")
    print("numpy BLAS: " + blas_in_use(), file=sys.stderr)


if __name__ == "__main__":
    main()
