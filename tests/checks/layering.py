#!/usr/bin/env python3
"""The folder graph of the tree, held on its includes and on its links.

    layering.py includes SOURCE_DIR BUILD_DIR
        Resolves every #include of every source and header of the tree as the
        compiler does, with the include paths the build gives that file
        (BUILD_DIR/compile_commands.json), and fails on each one that lands in
        a folder its own folder may not use.
    layering.py links SOURCE_DIR
        Configures SOURCE_DIR afresh into a scratch folder, reads the link
        graph CMake records (--graphviz) and the folder of each target (the
        file API), and fails on each link from a folder to one it may not use.

The graph is read from docs/ARCHITECTURE.md, the table between the marks
<!-- folder-graph:begin --> and <!-- folder-graph:end -->: a row per folder,
its last column the folders it may use, in backticks, or "anything".
Every folder may use `base`. A folder is a path prefix ("serial/posix"): a
file belongs to the longest one that holds it.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

EVERYTHING = "*"
ALWAYS = {"base"}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_graph(page):
    """Returns {folder: set of folders it may use, or EVERYTHING}."""
    text = open(page, encoding="utf-8").read()
    match = re.search(r"<!-- folder-graph:begin -->(.*?)<!-- folder-graph:end -->", text, re.S)
    if not match:
        sys.exit(f"{page}: no folder graph between <!-- folder-graph:begin --> and :end -->")
    graph = {}
    for line in match.group(1).splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not cells[0].startswith("`"):
            continue
        folder = cells[0].strip("`")
        uses = cells[-1]
        if uses == "anything":
            graph[folder] = EVERYTHING
        else:
            graph[folder] = set(re.findall(r"`([^`]+)`", uses)) | ALWAYS
    if not graph:
        sys.exit(f"{page}: the folder graph has no rows")
    return graph


def folder_of(path, top, graph):
    """The graph's folder that holds PATH (a file of the tree), or None."""
    rel = os.path.relpath(os.path.realpath(path), os.path.realpath(top))
    if rel.startswith(".."):
        return None
    best = None
    for folder in graph:
        if rel == folder or rel.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best if best is not None else rel.split("/")[0]


def allowed(graph, user, used):
    if user == used or used is None:
        return True
    uses = graph.get(user)
    if uses is None:
        return False
    return uses == EVERYTHING or used in uses


def search_paths(command, directory):
    """The quote-only, -I and -isystem folders of one compile command."""
    args = command["arguments"] if "arguments" in command else shlex.split(command["command"])
    quote, angle, system = [], [], []
    i = 0
    while i < len(args):
        arg = args[i]
        for flag, into in (("-iquote", quote), ("-isystem", system), ("-I", angle)):
            if arg == flag and i + 1 < len(args):
                into.append(args[i + 1])
                i += 1
                break
            if arg.startswith(flag) and len(arg) > len(flag):
                into.append(arg[len(flag):])
                break
        i += 1
    absolute = lambda folders: [os.path.normpath(os.path.join(directory, f)) for f in folders]
    return absolute(quote), absolute(angle) + absolute(system)


def resolve(name, kind, including, quote, angle):
    """The file the compiler takes for #include NAME, or None: a quoted name
    is looked for beside the including file first, then in the quote-only
    folders, then where an angle-bracketed one is."""
    folders = ([os.path.dirname(including)] + quote if kind == '"' else []) + angle
    for folder in folders:
        candidate = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def tree_files(top, graph, build):
    skip = {os.path.realpath(build)} if build else set()
    for folder in sorted(graph):
        root = os.path.join(top, folder)
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = [d for d in dirnames if os.path.realpath(os.path.join(dirpath, d)) not in skip
                           and not d.startswith(".")]
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(dirpath, name)


def check_includes(top, build):
    top = os.path.realpath(top)
    graph = read_graph(os.path.join(top, "docs", "ARCHITECTURE.md"))
    commands = json.load(open(os.path.join(build, "compile_commands.json")))
    by_file, by_folder = {}, {}
    for command in commands:
        path = os.path.realpath(os.path.join(command["directory"], command["file"]))
        paths = search_paths(command, command["directory"])
        by_file[path] = paths
        by_folder.setdefault(os.path.dirname(path), paths)
    every = ([], sorted({f for _, angle in by_file.values() for f in angle}))
    bad = 0
    checked = 0
    for path in tree_files(top, graph, build):
        real = os.path.realpath(path)
        # A header takes the include paths of a source beside it, as it is
        # compiled through one; a header with none beside it, every path.
        quote, angle = by_file.get(real) or by_folder.get(os.path.dirname(real)) or every
        user = folder_of(real, top, graph)
        for number, line in enumerate(open(real, encoding="utf-8", errors="replace"), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            checked += 1
            target = resolve(match.group(2), match.group(1), real, quote, angle)
            if target is None or os.path.realpath(target).startswith(os.path.realpath(build) + os.sep):
                continue  # the system's, Qt's, or made by the build
            used = folder_of(target, top, graph)
            if not allowed(graph, user, used):
                rel = os.path.relpath(real, top)
                print(f"{rel}:{number}: {user}/ may not include from {used}/: {line.strip()}")
                bad += 1
    if checked == 0:
        sys.exit("no include was checked: is the source folder right?")
    if bad == 0:
        print(f"every include keeps to the folder graph ({checked} includes)")
    return bad


def check_links(top):
    top = os.path.realpath(top)
    graph = read_graph(os.path.join(top, "docs", "ARCHITECTURE.md"))
    with tempfile.TemporaryDirectory() as scratch:
        query = os.path.join(scratch, ".cmake", "api", "v1", "query")
        os.makedirs(query)
        open(os.path.join(query, "codemodel-v2"), "w").close()
        dot = os.path.join(scratch, "links.dot")
        done = subprocess.run(["cmake", "-S", top, "-B", scratch, f"--graphviz={dot}", "-DKV27_WERROR=OFF"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            print(done.stdout[-3000:])
            sys.exit("cmake could not configure the tree")
        reply = os.path.join(scratch, ".cmake", "api", "v1", "reply")
        index = json.load(open(os.path.join(reply, sorted(f for f in os.listdir(reply) if f.startswith("index-"))[-1])))
        model = json.load(open(os.path.join(reply, index["reply"]["codemodel-v2"]["jsonFile"])))
        target_folder = {}
        for target in model["configurations"][0]["targets"]:
            detail = json.load(open(os.path.join(reply, target["jsonFile"])))
            target_folder[detail["name"]] = folder_of(os.path.join(top, detail["paths"]["source"]), top, graph)
        labels, edges = {}, []
        for line in open(dot, encoding="utf-8"):
            node = re.match(r'\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"', line)
            if node:
                labels[node.group(1)] = node.group(2)
            edge = re.match(r'\s*"(node\d+)"\s*->\s*"(node\d+)"', line)
            if edge:
                edges.append(edge.groups())
    bad = 0
    for source, target in edges:
        user, used = labels.get(source), labels.get(target)
        if user not in target_folder or used not in target_folder:
            continue  # Qt, GoogleTest and the system's libraries
        if not allowed(graph, target_folder[user], target_folder[used]):
            print(f"{user} ({target_folder[user]}/) may not link {used} ({target_folder[used]}/)")
            bad += 1
    if not edges:
        sys.exit("CMake recorded no link: is the source folder right?")
    if bad == 0:
        print(f"every link keeps to the folder graph ({len(edges)} links)")
    return bad


def main(argv):
    if len(argv) == 4 and argv[1] == "includes":
        return 1 if check_includes(argv[2], argv[3]) else 0
    if len(argv) == 3 and argv[1] == "links":
        return 1 if check_links(argv[2]) else 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
