#!/usr/bin/env python3
"""Checks every quoted #include of the source tree against the table of layers
in docs/architecture.md (the section "Layers and what each may include").

The table is read, not copied: in each row, the first cell names the folders
(`server/`), the second their public headers (`Win32.h`; any other text is
prose), the third what they may include: folders (`protocol/`: its public
headers by path), single headers (`platform/vcl/ProgramIdentity.h`), or the
word "anything" (the row is not checked). It fails when

- a file includes by its path a header that is private to another folder;
- a folder includes one that its row does not name;
- a bare name reaches another folder from outside platform/, whose folders
  alone share private headers (the library's private include directories);
- the table lets folders include each other in a circle.

  check_layers.py [--root DIR]           check, print the findings, exit 1 on any
  check_layers.py [--root DIR] --count   the folders of the programs, the arrows
                                         between them and those in a circle
"""
import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".h", ".cpp")
SECTION = "## Layers and what each may include"


def read_table(root):
    text = (root / "docs" / "architecture.md").read_text(encoding="utf-8")
    start = text.index(SECTION)
    rows = {}
    for line in text[start:].splitlines()[1:]:
        if line.startswith("## "):
            break
        if not line.startswith("|") or line.startswith("|---"):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3 or cells[0] == "folder":
            continue
        folders = [t for t in re.findall(r"`([^`]+)`", cells[0]) if t.endswith("/")]
        public = {t for t in re.findall(r"`([^`]+)`", cells[1]) if t.endswith(".h")}
        allowed = set(re.findall(r"`([^`]+)`", cells[2]))
        anything = re.search(r"\banything\b", cells[2]) is not None
        for folder in folders:
            rows[folder] = {"public": public, "allowed": allowed, "anything": anything}
    if not rows:
        sys.exit(f"no table of layers under '{SECTION}' in docs/architecture.md")
    return rows


def folder_of(path, folders):
    """The longest folder of the table that holds `path` (relative, posix)."""
    best = None
    for folder in folders:
        if path.startswith(folder) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def source_files(root):
    for path in sorted(root.rglob("*")):
        rel = path.relative_to(root).as_posix()
        if path.suffix in SOURCES and path.is_file() and not rel.startswith(("build", ".")):
            if "/fixture/" in rel and root.name != "fixture":
                continue  # the check's own test tree
            yield rel


def resolve(root, includer, name, platform_dirs):
    """The file an include names, relative to root, or None."""
    own = pathlib.PurePosixPath(includer).parent / name
    if (root / own).is_file():
        return own.as_posix(), False
    if (root / name).is_file():
        return name, False
    found = [d + name for d in platform_dirs if (root / (d + name)).is_file()]
    if len(found) == 1:
        return found[0], True
    return None, False


def includes(root, rows):
    """(includer, included, bare, line) for every quoted include."""
    platform_dirs = sorted(f for f in rows if f.startswith("platform/"))
    for rel in source_files(root):
        text = (root / rel).read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            name = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            target, bare = resolve(root, rel, name, platform_dirs)
            yield rel, line, name, target, bare


def check(root):
    rows = read_table(root)
    errors = []
    for folder, row in rows.items():
        for header in () if row["anything"] else row["public"]:
            if not (root / folder / header).is_file():
                errors.append(f"docs/architecture.md: {folder}{header} is named public but does not exist")
        for target in row["allowed"]:
            if target.endswith("/") and target not in rows:
                errors.append(f"docs/architecture.md: {folder} may include {target}, which has no row")
    for rel, line, name, target, bare in includes(root, rows):
        where = f"{rel}:{line}: \"{name}\""
        mine = folder_of(rel, rows)
        if mine is None:
            errors.append(f"{rel}: its folder has no row in the table of layers")
            continue
        if target is None:
            continue  # made by the build (moc, wayland-scanner); the compiler finds a missing one
        theirs = folder_of(target, rows)
        if theirs == mine or rows[mine]["anything"]:
            continue
        if theirs is None:
            errors.append(f"{where}: {target} lies in no folder of the table")
            continue
        header = target[len(theirs):]
        if target in rows[mine]["allowed"]:
            continue
        if theirs not in rows[mine]["allowed"]:
            errors.append(f"{where}: {mine} may not include {theirs}")
        elif bare and not (mine.startswith("platform/") and theirs.startswith("platform/")):
            errors.append(f"{where}: a bare name reaches into {theirs} from outside the layer")
        elif not bare and header not in rows[theirs]["public"]:
            errors.append(f"{where}: {header} is private to {theirs}")
    errors += circles(rows)
    return errors


def circles(rows):
    """A circle in the allowed includes, if any."""
    graph = {f: {t for t in r["allowed"] if t in rows} for f, r in rows.items() if not r["anything"]}
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return trail[trail.index(nxt):] + [nxt] if nxt in trail else [node, nxt]
            if nxt not in state:
                found = visit(nxt, trail + [nxt])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [node])
            if found:
                return ["docs/architecture.md: the table lets folders include in a circle: " + " -> ".join(found)]
    return []


def count(root):
    """Folders of the programs (not tests/, testing/, bench/, tools/), the
    include arrows between them, and the arrows that lie in a circle (run back
    up). Folders are directories here, so that it counts any tree, also one
    from before the table."""
    programs = ("tests/", "testing/", "bench/", "tools/")
    dirs = sorted({str(pathlib.PurePosixPath(r).parent) + "/" for r in source_files(root)
                   if not r.startswith(programs) and "/" in r})
    rows = {d: None for d in dirs}
    platform_dirs = [d for d in dirs if d.startswith("platform/")]
    arrows = set()
    for rel in source_files(root):
        mine = folder_of(rel, rows)
        if mine is None:
            continue
        text = (root / rel).read_text(encoding="utf-8", errors="replace")
        for name in INCLUDE.findall(text):
            target, _ = resolve(root, rel, name, platform_dirs)
            theirs = folder_of(target, rows) if target else None
            if theirs and theirs != mine:
                arrows.add((mine, theirs))
    reach = {d: {t for (f, t) in arrows if f == d} for d in dirs}
    changed = True
    while changed:
        changed = False
        for d in dirs:
            more = set().union(*(reach[t] for t in reach[d])) - reach[d]
            if more:
                reach[d] |= more
                changed = True
    back = sorted((f, t) for (f, t) in arrows if f in reach[t])
    print(f"folders: {len(dirs)}")
    print(f"arrows between them: {len(arrows)}")
    print(f"arrows in a circle: {len(back)}" + "".join(f"\n  {f} -> {t}" for f, t in back))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parents[2], type=pathlib.Path)
    parser.add_argument("--count", action="store_true")
    args = parser.parse_args()
    if args.count:
        count(args.root)
        return 0
    errors = check(args.root)
    for error in errors:
        print(error)
    print(f"layering: {len(errors)} finding(s)")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
