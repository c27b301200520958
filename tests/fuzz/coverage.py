#!/usr/bin/env python3
"""Line and branch coverage of the network-facing sources reached by the fuzz targets: replays
corpora through a coverage build of the targets (-DMSNP8_COVERAGE=ON besides the fuzz options)
and prints a Markdown table, one row per file and the total.

A corpus root is a folder of target-named corpus folders (tests/fuzz/corpus, the default), or a
folder that tests/fuzz/run_all.sh kept (-k DIR), whose runs of either word size are each replayed
through the target of the same name. --save keeps the figures as JSON; --compare puts the figures
of such a file beside the new ones ("before" and "after"). --function prints the lines reached of
every function of those files whose name holds the text; --profile keeps the merged profile, for
llvm-cov show.

usage: coverage.py [-j JOBS] [--save FILE] [--compare FILE] [--function TEXT]... [--profile FILE]
                   BUILD_DIR [CORPUS_ROOT...]"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# The sources that handle what comes from the network, or act on it: the protocol clients, the
# plug-in's reactions, the records handed to the host, the proxy and gateway clients, the text
# helpers and the socket layer below them.
NETWORK_FACING = re.compile(
    r"^((framing|contacts|notification|switchboard|filetransfer|plugin|platform/common)/[^/]+"
    r"|support/(Proxy\w*|Gateway\w*|AddressRanges|MsnUtils|FormatText|Numbers|SignInName|SimpleTimer)"
    r"|frame/(KivInfo|KivProtocolPluginMain|KivFileIO)"
    r"|platform/posix/(FdStream|SocketSystem|SocketErrors|CodePage|MainThread))\.cpp$"
)


def source_root(build_dir):
    cache = build_dir / "CMakeCache.txt"
    for line in cache.read_text().splitlines() if cache.is_file() else []:
        if line.startswith("CMAKE_HOME_DIRECTORY:"):
            return Path(line.split("=", 1)[1])
    sys.exit(f"{build_dir} is no CMake build folder")


def corpora(name, roots):
    """Every corpus folder of the target in the roots."""
    found = []
    for root in roots:
        if (root / name).is_dir():
            found.append(root / name)
        for run in sorted(root.iterdir()):
            label = run / "label"
            if label.is_file() and label.read_text().split()[0] == name and (run / "corpus").is_dir():
                found.append(run / "corpus")
    return found


def target_flags(source, name):
    """The target's own libFuzzer flags (its "// libFuzzer flags:" line)."""
    path = source / "tests" / "fuzz" / f"{name}.cpp"
    for line in path.read_text().splitlines() if path.is_file() else []:
        if line.startswith("// libFuzzer flags: "):
            return line.split(": ", 1)[1].split()
    return []


def replay(target, folders, flags, profiles):
    """Runs every input of the folders once; the profile goes into profiles, the rest (a crashing
    input's copy among it) into a scratch folder."""
    with tempfile.TemporaryDirectory() as scratch:
        environment = dict(os.environ, TMPDIR=scratch,
                           LLVM_PROFILE_FILE=str(profiles / f"{target.name}-%p.profraw"))
        run = subprocess.run([str(target), "-runs=0", "-rss_limit_mb=4096", "-timeout=60", *flags,
                              *map(str, folders)], env=environment, cwd=scratch, capture_output=True, text=True)
    if run.returncode != 0:
        tail = "\n".join(run.stderr.splitlines()[-20:])
        sys.exit(f"{target.name} failed on its corpus (exit {run.returncode}):\n{tail}")


def merge(profiles):
    raw = list(map(str, profiles.glob("*.profraw")))
    if not raw:
        sys.exit("the targets wrote no profile: configure the build folder with -DMSNP8_COVERAGE=ON")
    merged = profiles / "merged.profdata"
    subprocess.run(["llvm-profdata", "merge", "-sparse", "-o", str(merged), *raw], check=True)
    return merged


def objects(targets):
    """The programs as llvm-cov takes them: the first, then -object before each other."""
    return [str(targets[0])] + [argument for target in targets[1:] for argument in ("-object", str(target))]


def export(merged, targets, *options):
    exported = subprocess.run(["llvm-cov", "export", *options, "-instr-profile", str(merged), *objects(targets)],
                              check=True, capture_output=True, text=True)
    return json.loads(exported.stdout)["data"][0]


def file_figures(merged, targets, source):
    """Lines covered, lines, branches covered, branches of every network-facing file."""
    figures = {}
    for entry in export(merged, targets, "-summary-only")["files"]:
        path = os.path.relpath(entry["filename"], source)
        if NETWORK_FACING.match(path):
            lines, branches = entry["summary"]["lines"], entry["summary"]["branches"]
            figures[path] = [lines["covered"], lines["count"], branches["covered"], branches["count"]]
    return figures


def print_function_lines(merged, targets, sources, texts):
    """The lines reached of every function of the sources whose name holds one of the texts."""
    report = subprocess.run(["llvm-cov", "report", "-show-functions", "-Xdemangler=llvm-cxxfilt", "-instr-profile",
                             str(merged), *objects(targets), *map(str, sources)], check=True, capture_output=True,
                            text=True)
    for row in report.stdout.splitlines():
        fields = row.split()
        # Name, then regions, missed, cover, lines, missed, cover, branches, missed, cover.
        if len(fields) < 10 or not fields[-1].endswith("%") or not fields[-6].isdigit():
            continue
        name = " ".join(fields[:-9])
        if any(text in name for text in texts):
            lines, missed = int(fields[-6]), int(fields[-5])
            print(f"{lines - missed:>4} of {lines:>4} lines  {name}")


def percent(covered, count):
    return f"{100.0 * covered / count:.1f} %" if count else "–"


def table(after, before):
    """One row for each file and the total: lines and branches, before and after when compared."""
    none = [0, 0, 0, 0]
    rows = [(path, after.get(path, none), (before or {}).get(path, none))
            for path in sorted(set(after) | set(before or {}))]
    rows.append(("**all of them**", [sum(column) for column in zip(none, *(now for _, now, _ in rows))],
                 [sum(column) for column in zip(none, *(then for _, _, then in rows))]))
    if before is None:
        print("| file | lines | branches |\n|---|---|---|")
    else:
        print("| file | lines before | lines after | branches before | branches after |\n|---|---|---|---|---|")
    for path, now, then in rows:
        figures = [now[:2], now[2:]] if before is None else [then[:2], now[:2], then[2:], now[2:]]
        print(f"| {path} | " + " | ".join(percent(*pair) for pair in figures) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("--save")
    parser.add_argument("--compare")
    parser.add_argument("--function", action="append", default=[])
    parser.add_argument("--profile")
    parser.add_argument("build_dir", type=Path)
    parser.add_argument("roots", type=Path, nargs="*")
    arguments = parser.parse_args()
    build_dir = arguments.build_dir.resolve()
    source = source_root(build_dir)
    roots = [root.resolve() for root in arguments.roots] or [Path(__file__).resolve().parent / "corpus"]
    binaries = sorted(path for path in (build_dir / "tests" / "fuzz").glob("fuzz_*")
                      if path.is_file() and os.access(path, os.X_OK))
    if not binaries:
        sys.exit(f"no fuzz targets in {build_dir} (configure with -DMSNP8_FUZZ=ON -DMSNP8_COVERAGE=ON)")
    with tempfile.TemporaryDirectory() as scratch:
        profiles = Path(scratch)
        replayed = {target: corpora(target.name, roots) for target in binaries}
        targets = [target for target, folders in replayed.items() if folders]
        with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
            for run in [pool.submit(replay, target, replayed[target], target_flags(source, target.name), profiles)
                        for target in targets]:
                run.result()
        merged = merge(profiles)
        figures = file_figures(merged, targets, source)
        if arguments.function:
            print_function_lines(merged, targets, [source / path for path in figures], arguments.function)
        if arguments.profile:
            shutil.copyfile(merged, arguments.profile)
    if arguments.save:
        Path(arguments.save).write_text(json.dumps(figures, indent=1, sort_keys=True))
    table(figures, json.loads(Path(arguments.compare).read_text()) if arguments.compare else None)


if __name__ == "__main__":
    main()
