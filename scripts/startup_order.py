#!/usr/bin/env python3
"""Turns a callgrind profile of zindle-vellix into the linker's start-up list.

    startup_order.py PROFILE BINARY > cmake/startup_sections.txt

PROFILE is callgrind's output (written with --compress-strings=no and
--demangle=no), BINARY the profiled program (its symbol table names every
function). Prints, one a line, the input section of every function of BINARY
that ran: ".text.NAME" as g++ -ffunction-sections names it, ".text.startup.NAME"
for main and the static initialisers, ".text.unlikely.NAME" for a cold part
(NAME.cold) that ran. A function known by several names (a constructor's
complete and base forms share one body) is listed under each, since its
section bears only one of them. The lines follow the functions' addresses in
BINARY, so code of one source file stays together; each appears once.
"""
import collections
import os
import subprocess
import sys


def ran_functions(profile, binary):
    """Names of BINARY's functions that callgrind saw run."""
    names = set()
    obj = None
    base = os.path.basename(binary)
    with open(profile, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("ob="):
                obj = line[3:].strip()
            elif line.startswith("fn=") and obj is not None and os.path.basename(obj) == base:
                # callgrind marks a second function of one name with 'N
                names.add(line[3:].strip().split("'")[0])
    return names


def section_of(name):
    if name.endswith(".cold"):
        return ".text.unlikely." + name[: -len(".cold")]
    if name == "main" or name.startswith("_GLOBAL__sub_I_"):
        return ".text.startup." + name
    return ".text." + name


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: startup_order.py PROFILE BINARY")
    profile, binary = sys.argv[1], sys.argv[2]
    ran = ran_functions(profile, binary)
    names_at = collections.defaultdict(set)
    address_of = {}
    nm = subprocess.run(["nm", "--defined-only", binary], capture_output=True, text=True, check=True)
    for line in nm.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "tTwW":
            address = int(parts[0], 16)
            names_at[address].add(parts[2])
            address_of.setdefault(parts[2], address)
    addresses = sorted({address_of[n] for n in ran if n in address_of})
    if not addresses:
        sys.exit(f"startup_order.py: no function of {binary} in {profile}")
    seen = set()
    for address in addresses:
        for name in sorted(names_at[address]):
            section = section_of(name)
            if section not in seen:
                seen.add(section)
                print(section)


if __name__ == "__main__":
    main()
