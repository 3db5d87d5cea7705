"""The report: each figure of the program beside the same figure of its reference (the
peer, or the engine's floor), the ratio and its target, as a table and as JSON."""

import statistics

from program_side import FLAT_FROM, LONG_FROM

TARGETS = {
    "cold_start_load": ("<=", 0.55),
    "cold_start_load_engine": ("<=", 1.05),
    "load_to_post": ("<=", 0.3),
    "load_to_post_engine": ("<=", 1.0),
    "tree_pss": ("<=", 0.35),
    "tree_pss_end": ("<=", 0.35),
    "tree_pss_growth": ("<=", 1.15),
    "tree_pss_growth_long": ("<=", 1.10),
    "idle_cpu": ("<=", 0.15),
    "list_load": (">=", 0.5),
    "list_to_unicode": (">=", 0.5),
}

# Started by the toolkit through the session bus's autolaunch when there is no session bus
# (as on this virtual display): counted in the tree, and named apart in the report.
SESSION_HELPERS = {"dbus-launch", "dbus-daemon", "at-spi-bus-laun", "at-spi2-registr"}


def median_range(values):
    if not values:
        return None
    return {"median": round(statistics.median(values), 1), "min": round(min(values), 1),
            "max": round(max(values), 1), "n": len(values)}


def ratio(ours, theirs):
    if ours is None or theirs in (None, 0):
        return None
    return round(ours / theirs, 3)


def report(results):
    """The figures, in the table's order: {key: {"label", "program", "peer", "unit",
    "ratio", "ratio_is", and where there is one, "target" and "meets_target"}}."""
    prog, peer, lst = results.get("program", {}), results.get("peer", {}), results.get("list", {})
    figures = {}

    def figure(key, label, ours, theirs, unit, value_of=lambda v: v, better="lower"):
        o, t = value_of(ours), value_of(theirs)
        r = ratio(o, t) if better == "lower" else ratio(t, o)
        if better == "own":  # a ratio of the program's own, with no peer figure
            r = o
        figures[key] = {"label": label, "program": ours, "peer": theirs, "unit": unit, "ratio": r,
                        "ratio_is": {"lower": "program/peer", "higher": "program speed/peer speed",
                                     "own": "the program's own"}[better]}
        target = TARGETS.get(key)
        if target:
            figures[key]["target"] = f"{target[0]} {target[1]}"
            if r is not None:
                figures[key]["meets_target"] = r <= target[1] if target[0] == "<=" else r >= target[1]

    med = lambda v: v["median"] if v else None  # noqa: E731
    figure("cold_start_window", "cold start → window shown", median_range(prog.get("cold_window_ms", [])),
           None, "ms", med)
    figure("cold_start_load", "cold start → compose page loaded", median_range(prog.get("cold_load_ms", [])),
           median_range(peer.get("cold_load_ms", [])), "ms", med)
    figure("load_to_post", "load → POST (peer: fill + click)", median_range(prog.get("load_to_post_ms", [])),
           median_range(peer.get("fill", {}).get("load_to_post_ms", [])), "ms", med)
    engine = results.get("engine", {})
    figure("load_to_post_engine", "load → POST (peer: the engine's floor)",
           median_range(prog.get("load_to_post_ms", [])), median_range(engine.get("load_to_post_ms", [])), "ms", med)
    for mode in ("eval", "inpage"):
        figure(f"load_to_post_{mode}", f"load → POST (peer: {mode}, context)",
               median_range(prog.get("load_to_post_ms", [])),
               median_range(peer.get(mode, {}).get("load_to_post_ms", [])), "ms", med)
    figure("cold_start_load_engine", "cold start → compose page loaded (peer: the engine's floor)",
           median_range(prog.get("cold_load_ms", [])),
           median_range(([engine["cold_load_ms"]] if "cold_load_ms" in engine else [])
                        + engine.get("later_cold_load_ms", [])), "ms", med)

    def protocol(side):
        return ", ".join(sorted(side["protocols"]["posts"])) if side.get("protocols") else None

    figures["protocol"] = {"label": "protocol of the POSTs, as the server saw it",
                           "program": protocol(prog.get("run", {})), "peer": protocol(peer.get("fill", {})),
                           "unit": "", "ratio": None, "ratio_is": None}
    figure("cpu_per_post", "CPU time per posted tweet (peer: fill + click)", prog.get("cpu_ms_per_post"),
           peer.get("fill", {}).get("cpu_ms_per_post"), "ms")
    figure("stall", "UI thread's longest stall per tweet", median_range(prog.get("stall_ms", [])), None, "ms", med)
    pm, qm = prog.get("idle", {}).get("memory"), peer.get("fill", {}).get("memory")
    mib = lambda m, k: round(m[k] / 1024, 1) if m else None  # noqa: E731
    figure("tree_pss", "process tree PSS", mib(pm, "pss_kib"), mib(qm, "pss_kib"), "MiB")
    pe, qe = prog.get("idle", {}).get("memory_end"), peer.get("fill", {}).get("memory_end")
    figure("tree_pss_end", "  … at the end of the idle window", mib(pe, "pss_kib"), mib(qe, "pss_kib"), "MiB")
    figure("tree_rss", "process tree RSS", mib(pm, "rss_kib"), mib(qm, "rss_kib"), "MiB")
    run = prog.get("run", {})
    m30, mlast = run.get("memory_at_30"), run.get("memory_at_last")
    figure("tree_pss_growth", f"tree PSS at the last tweet ÷ at the {FLAT_FROM}th (program; peer: —)",
           round(mlast["pss_kib"] / m30["pss_kib"], 3) if m30 and mlast else None, None, "×", better="own")
    m100 = run.get("memory_at_100")
    posted = run.get("posted")
    figure("tree_pss_growth_long", f"tree PSS at the last tweet ÷ at the {LONG_FROM}th (program; peer: —)",
           round(mlast["pss_kib"] / m100["pss_kib"], 3) if m100 and mlast else None, None, "×", better="own")
    for key, at in (("memory_at_30", f"{FLAT_FROM}th"), ("memory_at_100", f"{LONG_FROM}th"),
                    ("memory_at_last", f"last ({posted})" if posted else "last")):
        figure(f"tree_pss_{key}", f"  tree PSS at the {at} tweet", mib(run.get(key), "pss_kib"), None, "MiB")
    parts = run.get("load_to_submit_parts", {})
    figure("step_exchanges", "posting step's exchanges with the page", median_range(parts.get("exchanges", [])),
           None, "", med)
    figure("step_exchanges_ms", "  … their time in all", median_range(parts.get("exchanges_ms", [])),
           None, "ms", med)
    figure("idle_cpu", f"CPU time, {results.get('idle_s', 30)} s idle on the page",
           prog.get("idle", {}).get("idle_cpu_ms"),
           peer.get("fill", {}).get("idle_cpu_ms"), "ms")
    cat = lst.get("cat_ms")
    utf8 = lst.get("utf8", {})
    best = lambda k: utf8[k]["best_ms"] if k in utf8 else None  # noqa: E731
    size = f"{lst['file_bytes'] // 1000000} MB" if lst.get("file_bytes") else "large"
    figure("list_load", f"{size} list: LoadFromFile (peer: cat)",
           best("load_from_file"), cat, "ms", better="higher")
    figure("list_to_unicode", "  … and ToUnicode, the editor's conversion", best("to_unicode"), cat, "ms",
           better="higher")
    figure("list_editor_total", "  … load + Text + ToUnicode (context)", best("editor_total"), cat, "ms",
           better="higher")
    return figures


def show(value, unit):
    if value is None:
        return "—"
    if isinstance(value, str):
        return value
    if isinstance(value, dict):
        return f"{value['median']:g} {unit} ({value['min']:g}–{value['max']:g}, n={value['n']})"
    return f"{value:g} {unit}"


def protocol_text(protocols):
    if not protocols:
        return "HTTP/1.1 (the stand-in alone, --direct)"
    counts = lambda c: ", ".join(f"{k} ×{v}" for k, v in sorted(c.items())) or "none"  # noqa: E731
    return f"{counts(protocols['posts'])} ({counts(protocols['requests'])})"


def print_table(figures, results):
    rows = [("figure", "program", "peer", "ratio", "target", "met")]
    for f in figures.values():
        met = f.get("meets_target")
        rows.append((f["label"], show(f["program"], f["unit"]), show(f["peer"], f["unit"]),
                     "—" if f["ratio"] is None else f"{f['ratio']:.3g}×", f.get("target", ""),
                     "" if met is None else ("yes" if met else "no")))
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    line = "  ".join("-" * w for w in widths)
    print()
    for i, r in enumerate(rows):
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
        if i == 0:
            print(line)
    print()
    print("ratio: program ÷ peer for times and memory (lower is better); for the list, program's speed ÷ cat's")
    print("(higher is better). The peer is headless: it shows no window.")
    run = results.get("program", {}).get("run", {})
    fill = results.get("peer", {}).get("fill", {})
    if run.get("post_connections") and fill.get("post_connections"):
        print(f"Connections the tweets' POSTs came on: program {run['post_connections']} for {run.get('posted')} "
              f"tweets, peer {fill['post_connections']} for {fill.get('posted')}.")
    phases = []
    for name, side, prefix in (("program", run, ""), ("engine floor", results.get("engine", {}), ""),
                               ("peer (fill)", fill, "via_mark_")):
        page, network = (side.get(prefix + k) for k in ("load_to_submit_ms", "submit_to_post_ms"))
        if page and network:
            phases.append(f"{name} {statistics.median(page):g} + {statistics.median(network):g} ms")
    parts = run.get("load_to_submit_parts", {})
    if parts.get("in_handlers_ms"):
        phases.append("the program's load → submit: " + ", ".join(
            f"{statistics.median(parts[k]):g} ms {text}" for k, text in
            (("until_handler_ms", "until its first handler ran"),
             ("in_handlers_ms", "in its handlers (the posting step and its page calls)"),
             ("waiting_ms", "between its handlers"))))
    each = parts.get("exchange_ms", [])
    if each:
        most = max(len(e) for e in each)
        positions = [statistics.median([e[i] for e in each if len(e) > i]) for i in range(most)]
        print("The posting step's exchanges with the page, each in order (medians): "
              + ", ".join(f"{v:g}" for v in positions) + " ms.")
    if phases:
        print("load → POST, medians of its parts, load → the form's submit event (the page's and the driver's "
              "part) + submit → received (the network's): " + "; ".join(phases) + ".")
    protocols = [f"{name} {protocol_text(side.get('protocols'))}" for name, side in
                 (("program", run), ("peer", fill), ("engine floor", results.get("engine", {}))) if side]
    if protocols:
        print("Protocol of the tweets' POSTs (and of all requests), as the server saw them: " + "; ".join(protocols)
              + ".")
    long_run = [(at, run.get(key)) for at, key in ((f"{FLAT_FROM}th", "memory_at_30"),
                                                   (f"{LONG_FROM}th", "memory_at_100"),
                                                   ("last", "memory_at_last")) if run.get(key)]
    if len(long_run) > 1 and all("pss_anon_kib" in m for _, m in long_run):
        first, last = long_run[0][1], long_run[-1][1]
        by_process = "; ".join(
            f"{name} " + " → ".join(f"{m['pss_anon_kib_by_name'].get(name, 0) / 1024:.1f}" for _, m in long_run)
            for name in sorted(last["pss_anon_kib_by_name"]) if last["pss_anon_kib_by_name"][name] >= 1024)
        print("The long run's anonymous PSS (the tree's own pages, which do not move with other processes "
              f"that map the same libraries), at the {', '.join(at for at, _ in long_run)} tweet: "
              + " → ".join(f"{m['pss_anon_kib'] / 1024:.1f}" for _, m in long_run)
              + f" MiB ({last['pss_anon_kib'] / first['pss_anon_kib']:.3f}×); by process: {by_process} MiB.")
    starts = []
    prog_cold = results.get("program", {}).get("cold_load_ms", [])
    floor = results.get("engine", {})
    floor_cold = ([floor["cold_load_ms"]] if "cold_load_ms" in floor else []) + floor.get("later_cold_load_ms", [])
    for name, values in (("program", prog_cold), ("engine floor", floor_cold)):
        if values:
            later = ", ".join(f"{v:g}" for v in values[1:])
            starts.append(f"{name} {values[0]:g} ms" + (f", then {later} ms" if later else ""))
    if starts:
        print("Cold start → compose page loaded, the first start ever (empty data and cache folders) and then the "
              "later ones: " + "; ".join(starts) + ".")
    idle = results.get("program", {}).get("idle", {})
    if "display_cpu_ms" in idle:
        print(f"Xvfb drew for the program: {idle['display_cpu_ms']:g} ms CPU in the idle window (not counted above).")
    for side in ("program", "peer"):
        mem = (results.get(side, {}).get("idle") if side == "program" else results.get(side, {}).get("fill", {}))
        if mem and mem.get("memory"):
            names = ", ".join(f"{k}×{v}" if v > 1 else k for k, v in mem["memory"]["processes"].items())
            print(f"{side} tree: {names}")
    memory = idle.get("memory")
    if memory:
        helpers = sum(v for k, v in memory.get("pss_kib_by_name", {}).items() if k in SESSION_HELPERS)
        if helpers:
            print(f"Of the program's PSS, {helpers / 1024:.1f} MiB is the session bus and accessibility helpers it "
                  "started (no session bus was there), which a desktop session would already run.")
    for key, text in results.get("notes", {}).items():
        print(f"not measured / note — {key}: {text}")
    print()
