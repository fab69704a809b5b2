#!/usr/bin/env python3
"""Reads the benchmarks' outputs (scripts/bench.sh) and prints one table.

Usage: bench_table.py OUTPUT_DIR [ROW_REGEX]

Each row: value, limit, ratio (value / limit; at most 1.00 is within the
limit) and what the limit is. "like-for-like: yes" limits come from a
reference measured in the same run that does the same work; "no" ones from a
reference measured in the same run that does not (kept for comparison);
"fixed" ones are plain targets; "reference" rows have no target and show the
ratio to the bench's own reference.
"""
import pathlib
import re
import sys

ROWS = []


def add(name, value, unit, limit, basis, like):
    ROWS.append((name, value, unit, limit, basis, like))


def lines(out, name):
    path = out / f"{name}.txt"
    return path.read_text(errors="replace").splitlines() if path.exists() else []


def gtk(out):
    """bench_gtk_cold_start: first paint and PSS against each empty web view."""
    paint = re.compile(r"^first paint, median: (application.*?) ([\d.]+) ms, (.+) ([\d.]+) ms, ratio")
    pss = re.compile(r"^PSS with the interface shown, median: (application.*?) ([\d.]+) MiB, (.+) ([\d.]+) MiB, ratio")
    found = []
    for line in lines(out, "gtk"):
        if m := paint.match(line):
            found.append(("first paint", m, 1.2, "x", "ms"))
        elif m := pss.match(line):
            found.append(("PSS", m, 40.0, "+", "MiB"))
    cpu = any("CPU drawing" in m.group(3) for _, m, *_ in found)

    def like(ref):
        # The application draws in the CPU mode when the machine has no GPU.
        return "yes" if ("CPU drawing" in ref) == cpu else "no"

    # The like-for-like pair first.
    found.sort(key=lambda f: like(f[1].group(3)) != "yes")
    for what, m, allowed, kind, unit in found:
        app, value, ref, ref_value = m.group(1), float(m.group(2)), m.group(3), float(m.group(4))
        limit = ref_value * allowed if kind == "x" else ref_value + allowed
        basis = f"{allowed}x {ref} ({ref_value:.1f} {unit})" if kind == "x" else f"{ref} ({ref_value:.0f} MiB) +40 MiB"
        who = "" if app == "application" else f" ({app})"
        add(f"GTK cold start {what}{who} vs {ref}", value, unit, limit, basis, like(ref))


def gtk_keys(out):
    """bench_gtk_keys: key to pixels in big notes on the GTK backend, against fixed targets."""
    row = re.compile(r"^(key shown, .+?)\s+([\d.]+) ms\s+([\d.]+) ms\s+[\d.]+x\s+\((.*)\)")
    for line in lines(out, "gtkkeys"):
        if m := row.match(line):
            name, value, limit, note = m.group(1), float(m.group(2)), float(m.group(3)), m.group(4)
            add(f"GTK {name}", value, "ms", limit, note.split(";")[0] + f" < {limit:.0f} ms", "fixed")


def store(out):
    """notes_bench: now, limit (a reference measured in the same run), paired ratio."""
    row = re.compile(r"^(notes_\S+(?: \S+)*?)\s+([\d.]+) ms\s+([\d.]+) ms\s+([\d.]+)x\s+\((.*?);")
    heading = ""
    for line in lines(out, "store"):
        if line.startswith("at "):
            heading = line.split("  ")[0].strip()
        m = row.match(line)
        if not m:
            continue
        name, value, ref, paired, ref_name = m.group(1), float(m.group(2)), float(m.group(3)), float(m.group(4)), m.group(5)
        label = f"store {name} ({heading})"
        if name.startswith("notes_list"):
            add(label, value, "ms", 20.0, "fixed < 20 ms", "fixed")
        else:
            allowed = 3.0 if name == "notes_get" else 1.5
            # The bench's own paired ratio (a median of ratios) is shown as well.
            add(label, value, "ms", allowed * ref, f"{allowed}x {ref_name} ({ref:.3f} ms; paired {paired:.2f}x)", "yes")


# The interface rows' targets; None: the bench's own reference, no target.
UI_TARGETS = {
    "list rendered": (250.0, "fixed <= 250 ms median"),
    "own autosave shown": (50.0, "fixed < 50 ms"),
    "own rename shown": (100.0, "fixed < 100 ms"),
}


def ui(out):
    """scale.bench.ts and bigNotes.bench.ts: now, the limit, ratio, against."""
    row = re.compile(r"^(\S.*?|  \S.*?)\s+([\d.]+) (ms|MiB)\s+([\d.]+) (ms|MiB)\s+([\d.]+)x\s+\((.*)\)")
    heading, parent = "", ""
    for line in lines(out, "ui"):
        if line.startswith("at ") and line.rstrip().endswith("ratio"):
            heading = line.split("  ")[0].strip()
        m = row.match(line)
        if not m:
            continue
        name, value, unit, ref, against = m.group(1).rstrip(), float(m.group(2)), m.group(3), float(m.group(4)), m.group(7)
        if name.startswith("  "):
            name = f"{parent}: {name.strip()}"
        else:
            parent = name
        label = f"ui {name} ({heading})"
        if name in UI_TARGETS:
            limit, basis = UI_TARGETS[name]
            add(label, value, unit, limit, f"{basis}; {against} {ref:.1f} {unit}", "fixed")
        elif against == "fixed target":
            add(label, value, unit, ref, against, "fixed")
        elif name == "renderer memory (PSS)":
            add(label, value, unit, ref + 40.0, f"{against} ({ref:.0f} MiB) +40 MiB", "yes")
        else:
            add(label, value, unit, ref, against, "reference")


def sync(out):
    """bench_sync: seconds against the target, and the first sync's peak memory."""
    row = re.compile(
        r"^(.+?)\s+([\d.]+) s\s+(\d+) requests\s+start\s+([\d.]+) MiB\s+peak\s+([\d.]+) MiB\s+[\d.]+ of the ([\d.]+) s target(.*)$"
    )
    for line in lines(out, "sync"):
        m = row.match(line)
        if not m:
            continue
        name, seconds, requests, start, peak, target = (
            m.group(1),
            float(m.group(2)),
            m.group(3),
            float(m.group(4)),
            float(m.group(5)),
            float(m.group(6)),
        )
        failed = " [FAILED]" if "FAILED" in m.group(7) else ""
        add(f"sync {name}{failed}", seconds, "s", target, f"fixed <= {target} s; {requests} requests", "fixed")
        if name.startswith("first sync") and "pictures" in name:
            add(f"sync {name}, peak memory{failed}", peak, "MiB", start + 64.0, f"its start ({start:.1f} MiB) +64 MiB", "yes")


def cloud(out):
    """bench_cloud_sync: each sync with the fake service answering late, against the same with answers at once."""
    row = re.compile(r"^(.+?) \((\d+) notes, cloud, answers (\d+) ms late\)\s+([\d.]+) s\s+(\d+) requests(.*)$")
    at_once = {}
    for line in lines(out, "cloud"):
        m = row.match(line)
        if not m:
            continue
        name, notes, late, seconds, failed = m.group(1), m.group(2), int(m.group(3)), float(m.group(4)), m.group(6)
        failed = " [FAILED]" if "FAILED" in failed else ""
        if late == 0:
            at_once[name] = seconds
            continue
        if name in at_once and at_once[name] > 0:
            add(
                f"cloud {name} ({notes} notes, answers {late} ms late){failed}",
                seconds,
                "s",
                at_once[name],
                f"the same with answers at once ({m.group(5)} requests)",
                "reference",
            )


def main():
    out = pathlib.Path(sys.argv[1])
    pick = re.compile(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else None
    for part in (gtk, gtk_keys, store, ui, sync, cloud):
        part(out)
    shown = [r for r in ROWS if not pick or pick.search(r[0])]
    if not shown:
        print("no rows (a bench did not run, or --rows matched none)")
        return
    width = max(len(r[0]) for r in shown)
    print(f"{'row':<{width}}  {'value':>12}  {'limit':>12}  {'ratio':>6}  {'like-for-like':<13}  limit from")
    for name, value, unit, limit, basis, like in shown:
        print(
            f"{name:<{width}}  {value:>8.3f} {unit:<3}  {limit:>8.3f} {unit:<3}  {value / limit:>6.2f}  {like:<13}  {basis}"
        )


if __name__ == "__main__":
    main()
