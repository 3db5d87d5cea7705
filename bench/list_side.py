"""The 100 MB tweet list: list_load (this folder) against cat on the same file."""

import json
import os
import random
import subprocess


def make_list(path, size):
    """A tweet list of about size bytes: CR LF lines of up to 140 characters, a third of
    them Cyrillic (UTF-8), numbered so that no two are alike."""
    rnd = random.Random(20240101)
    latin = ("the quick brown fox jumps over lazy dog news today sale price read more follow "
             "http://example.com/x").split()
    cyrillic = "привет мир новости сегодня скидка цена ссылка читать подробнее подписывайтесь".split()
    pool = []
    for i in range(4096):
        words = cyrillic if i % 3 == 0 else latin
        pool.append(" ".join(rnd.choice(words) for _ in range(rnd.randint(6, 24)))[:130])
    written = 0
    with open(path, "wb") as f:
        chunk, k = [], 0
        while written < size:
            line = f"{k} {pool[k % len(pool)]}\r\n".encode()
            chunk.append(line)
            written += len(line)
            k += 1
            if len(chunk) >= 65536:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))
    return k


def list_bench(list_load, tmp, size_mb, reps):
    path = tmp / "tweets-100mb.txt"
    lines = make_list(path, size_mb * 1000 * 1000)
    with open(path, "rb") as f:  # warm the cache
        while f.read(1 << 20):
            pass
    # Timed by bash around each cat, so that only cat's own start (about 1 ms) is in the
    # figure, not the cost of starting a process from Python.
    script = (
        'for ((i = 0; i < $2; i++)); do s=$EPOCHREALTIME; cat "$1" >/dev/null || exit 1; '
        'e=$EPOCHREALTIME; echo $(( ${e/./} - ${s/./} )); done'
    )
    out = subprocess.run(["bash", "-c", script, "cat-timing", path, str(max(reps, 7))], capture_output=True,
                         text=True, check=True, timeout=120, env=dict(os.environ, LC_ALL="C"))
    cat_ms = [int(v) / 1000 for v in out.stdout.split()]
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    result = {"file_bytes": path.stat().st_size, "lines": lines, "cat_ms": round(min(cat_ms), 3),
              "cat_all_ms": [round(v, 3) for v in cat_ms]}
    if list_load is None:
        return result
    out = subprocess.run([list_load, path, "--reps", str(reps)], env=env, capture_output=True, text=True,
                         timeout=600, check=True)
    result["utf8"] = json.loads(out.stdout)
    out = subprocess.run([list_load, path, "--reps", str(max(2, reps // 2)), "--codeset", "CP1251"], env=env,
                         capture_output=True, text=True, timeout=600, check=True)
    result["cp1251"] = json.loads(out.stdout)
    path.unlink()
    return result
