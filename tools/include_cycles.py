#!/usr/bin/env python3
"""Fails when the project's own sources include one another in a cycle.

A header and its source file are one unit ("ommix/core/program" for program.h and program.cpp):
a unit depends on another when either of its files includes the other's header. The units of
common/, gui/, ommix/ and hertzo/ must form no cycle, so that each can be read, built and
tested on top of what it includes. Prints each cycle found (its units in include order) and
exits with status 1 when there is one; `--graph` prints every unit's dependencies as well.
"""
import os
import re
import sys

ROOTS = ("common", "gui", "ommix", "hertzo")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def units(top):
    """Each unit's name and the units its files include."""
    graph = {}
    for root in ROOTS:
        for folder, _, names in os.walk(os.path.join(top, root)):
            for name in names:
                stem, ext = os.path.splitext(name)
                if ext not in (".h", ".cpp"):
                    continue
                path = os.path.join(folder, name)
                unit = os.path.relpath(os.path.join(folder, stem), top)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                needs = graph.setdefault(unit, set())
                for header in INCLUDE.findall(text):
                    other = os.path.splitext(header)[0]
                    if other != unit and other.split("/")[0] in ROOTS:
                        needs.add(other)
    return graph


def cycles(graph):
    """The strongly connected groups of more than one unit, each as one cycle through them."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []

    def visit(start):
        # Tarjan's algorithm without recursion: a frame is a unit and its next dependencies.
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, rest = work[-1]
            step = next(rest, None)
            if step is not None:
                if step not in index:
                    index[step] = low[step] = len(index)
                    stack.append(step)
                    on_stack.add(step)
                    work.append((step, iter(sorted(graph.get(step, ())))))
                elif step in on_stack:
                    low[unit] = min(low[unit], index[step])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[unit])
            if low[unit] == index[unit]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == unit:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))

    for unit in sorted(graph):
        if unit not in index:
            visit(unit)
    return [cycle_through(graph, set(group)) for group in groups]


def cycle_through(graph, group):
    """A path from the group's first unit back to it, within the group (breadth first)."""
    start = min(group)
    came = {start: None}
    queue = [start]
    while queue:
        unit = queue.pop(0)
        for step in sorted(graph.get(unit, ())):
            if step == start:
                path = [unit]
                while came[path[-1]] is not None:
                    path.append(came[path[-1]])
                return list(reversed(path)) + [start]
            if step in group and step not in came:
                came[step] = unit
                queue.append(step)
    return sorted(group)


def main():
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    graph = units(top)
    if "--graph" in sys.argv[1:]:
        for unit in sorted(graph):
            print(f"{unit}: {' '.join(sorted(graph[unit]))}")
    found = cycles(graph)
    for cycle in found:
        print("include cycle: " + " -> ".join(cycle), file=sys.stderr)
    if found:
        return 1
    print(f"no include cycle among {len(graph)} units")
    return 0


if __name__ == "__main__":
    sys.exit(main())
