#!/usr/bin/python3
"""Runs clang-tidy (config: .clang-tidy) over every C++ source of the project: the native ones
with build/native's compile database, the Windows ones with build/win32's, adjusted so that
clang parses them as mingw's g++ compiles them. Exits non-zero on any finding.
  tools/clang-tidy.py [--native DIR] [--win32 DIR] [--jobs N] [--cache DIR | --no-cache]
                      [--record] [FILE...]
FILE... limits the run to those sources. CLANG_TIDY overrides the clang-tidy program.
A source found clean is remembered in the cache (default ~/.cache/morlune/clang-tidy), keyed on
everything its result depends on: the source as the preprocessor gives it with its comments
(the headers it includes and every NOLINT in them), its place in the tree, its compiler flags,
the configuration and clang-tidy's version; it is checked again only once one of them changes.
The keys of the tree as committed are in tools/clang-tidy-known-clean.txt, so that a fresh
clone on a fresh machine with the same packages checks only what changed since: --record
rewrites that file after a run of every source that found nothing."""
import argparse
import concurrent.futures
import hashlib
import json
import os
import shutil
import shlex
import subprocess
import sys
import tempfile

source_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
parser = argparse.ArgumentParser(prog="tools/clang-tidy.py")
parser.add_argument("--native", default=os.path.join(source_dir, "build/native"),
                    help="native build directory (default: build/native)")
parser.add_argument("--win32", default=os.path.join(source_dir, "build/win32"),
                    help="win32 build directory (default: build/win32)")
parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
default_cache = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
                             "morlune", "clang-tidy")
parser.add_argument("--cache", default=default_cache,
                    help="where clean results are kept (default: %(default)s)")
parser.add_argument("--no-cache", action="store_true",
                    help="check every source afresh, trusting neither the cache nor the record")
parser.add_argument("--record", action="store_true",
                    help="after a clean run of every source, write their keys to the record")
parser.add_argument("files", nargs="*")
options = parser.parse_args()
clang_tidy = os.environ.get("CLANG_TIDY", "clang-tidy")
if shutil.which(clang_tidy) is None:
    sys.exit(f"clang-tidy.py: {clang_tidy} not found (tools/install-prerequisites.sh installs it)")

# Flags g++ understands and clang rejects as unknown.
GCC_ONLY_FLAGS = {"-fno-tree-loop-distribute-patterns", "-mno-stack-arg-probe"}
CXX_SUFFIXES = (".cpp", ".cc", ".cxx")


def load_database(build_dir, preset):
    path = os.path.join(build_dir, "compile_commands.json")
    if not os.path.isfile(path):
        sys.exit(f"clang-tidy.py: {path} is missing: run `cmake --preset {preset}` first")
    with open(path, encoding="utf-8") as stream:
        return json.load(stream)


def arguments_of(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def own_sources(database):
    """This project's C++ sources (not googletest's, not resources), first entry per file."""
    sources = {}
    for entry in database:
        file = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if file.startswith(source_dir + os.sep) and file.endswith(CXX_SUFFIXES):
            sources.setdefault(file, entry)
    return sources


def mingw_include_dirs(compiler):
    """The C++ library and Windows header directories mingw's g++ searches, without GCC's own
    builtin headers (clang uses its own: -nostdlibinc keeps them)."""
    listing = subprocess.run([compiler, "-E", "-x", "c++", "-", "-v"], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, check=True).stderr
    listing = listing.split("#include <...> search starts here:\n", 1)[1]
    listing = listing.split("End of search list.", 1)[0]
    builtin = subprocess.run([compiler, "-print-file-name=include"], capture_output=True,
                             text=True, check=True).stdout.strip()
    excluded = {os.path.realpath(builtin), os.path.realpath(builtin + "-fixed")}
    directories = [line.strip() for line in listing.splitlines() if line.strip()]
    return [d for d in directories if os.path.realpath(d) not in excluded]


def clang_arguments(arguments, include_dirs):
    """A mingw g++ command line as clang understands it, for the same target and headers."""
    kept = [a for a in arguments[1:] if a not in GCC_ONLY_FLAGS]
    extra = ["--target=i686-w64-mingw32", "-nostdlibinc"]
    for directory in include_dirs:
        extra += ["-isystem", directory]
    return ["clang++"] + extra + kept


# Arguments that name outputs rather than change what is compiled.
OUTPUT_FLAGS_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
OUTPUT_FLAGS = {"-c", "-MD", "-MMD"}


def preprocessed(directory, arguments, file):
    """The source as clang sees it: headers expanded, comments kept (NOLINT lives in them), no
    line markers, this checkout's place replaced so that another clone's run finds it too."""
    kept = []
    skip = False
    for argument in arguments[1:]:
        if skip:
            skip = False
        elif argument in OUTPUT_FLAGS_WITH_VALUE:
            skip = True
        elif argument not in OUTPUT_FLAGS and os.path.normpath(argument) != file:
            kept.append(argument)
    result = subprocess.run([arguments[0], *kept, "-E", "-P", "-C", file], cwd=directory,
                            capture_output=True, check=False)
    if result.returncode != 0:
        return None
    return result.stdout.replace(source_dir.encode(), b"<source>")


def fixed_inputs():
    """What every result depends on besides the source: clang-tidy and its configuration."""
    digest = hashlib.sha256()
    digest.update(subprocess.run([clang_tidy, "--version"], capture_output=True,
                                 check=True).stdout)
    for name in (".clang-tidy", ".clang-format"):
        with open(os.path.join(source_dir, name), "rb") as stream:
            digest.update(stream.read())
    return digest.hexdigest()


def cache_key(fixed, directory, file, arguments):
    text = preprocessed(directory, arguments, file)
    if text is None:
        return None
    digest = hashlib.sha256(fixed.encode())
    digest.update(os.path.relpath(file, source_dir).encode() + b"\0")
    for argument in arguments[1:]:
        digest.update(argument.replace(source_dir, "<source>").encode() + b"\0")
    digest.update(text)
    return digest.hexdigest()


RECORD = os.path.join(source_dir, "tools", "clang-tidy-known-clean.txt")
RECORD_HEADER = """\
# Keys (tools/clang-tidy.py) of the sources clang-tidy found clean as the tree was committed:
# a run skips a source whose key is here. `tools/clang-tidy.py --record` rewrites this file.
"""


def recorded_keys():
    if not os.path.isfile(RECORD):
        return set()
    with open(RECORD, encoding="utf-8") as stream:
        return {line.strip() for line in stream if line.strip() and not line.startswith("#")}


if options.record and (options.files or options.no_cache):
    sys.exit("clang-tidy.py: --record wants a run of every source, with the cache")

native = own_sources(load_database(options.native, "native"))
win32 = own_sources(load_database(options.win32, "win32"))
# Sources built both ways (key translation) are checked once, natively.
win32 = {file: entry for file, entry in win32.items() if file not in native}

if options.files:
    wanted = {os.path.realpath(f) for f in options.files}
    unknown = wanted - set(native) - set(win32)
    if unknown:
        sys.exit("clang-tidy.py: not in any compile database: " + " ".join(sorted(unknown)))
    native = {f: e for f, e in native.items() if f in wanted}
    win32 = {f: e for f, e in win32.items() if f in wanted}

with tempfile.TemporaryDirectory(prefix="clang-tidy-win32-") as win32_database:
    if win32:
        compiler = arguments_of(next(iter(win32.values())))[0]
        include_dirs = mingw_include_dirs(compiler)
        entries = [{"directory": e["directory"], "file": f,
                    "arguments": clang_arguments(arguments_of(e), include_dirs)}
                   for f, e in win32.items()]
        with open(os.path.join(win32_database, "compile_commands.json"), "w",
                  encoding="utf-8") as stream:
            json.dump(entries, stream, indent=1)
        win32 = {e["file"]: e for e in entries}

    jobs = [(f, options.native, native[f]) for f in sorted(native)]
    jobs += [(f, win32_database, win32[f]) for f in sorted(win32)]
    cache = None if options.no_cache else options.cache
    if cache:
        os.makedirs(cache, exist_ok=True)
        fixed = fixed_inputs()
        known = recorded_keys()

    def run(job):
        file, database, entry = job
        key = cache_key(fixed, entry["directory"], file, arguments_of(entry)) if cache else None
        if key and (key in known or os.path.exists(os.path.join(cache, key))):
            return file, 0, [], key, True
        result = subprocess.run([clang_tidy, "--quiet", "-p", database, file], cwd=source_dir,
                                capture_output=True, text=True)
        lines = [line for line in (result.stdout + result.stderr).splitlines()
                 if not line.endswith(" generated.")]
        if key and result.returncode == 0 and not lines:
            with open(os.path.join(cache, key), "w", encoding="utf-8"):
                pass
        return file, result.returncode, lines, key, False

    failed = []
    remembered = 0
    clean_keys = set()
    with concurrent.futures.ThreadPoolExecutor(max(1, options.jobs)) as pool:
        for file, returncode, lines, key, cached in pool.map(run, jobs):
            remembered += cached
            if returncode != 0 or lines:
                failed.append(os.path.relpath(file, source_dir))
                print("\n".join(lines) or f"{file}: clang-tidy exited with {returncode}")
            elif key:
                clean_keys.add(key)

print(f"clang-tidy: {len(jobs)} sources ({remembered} unchanged since found clean), "
      f"{len(failed)} with findings"
      + (": " + " ".join(failed) if failed else ""))
if options.record:
    if failed or len(clean_keys) != len(jobs):
        sys.exit("clang-tidy.py: not recorded: not every source was found clean")
    with open(RECORD, "w", encoding="utf-8") as stream:
        stream.write(RECORD_HEADER + "".join(key + "\n" for key in sorted(clean_keys)))
    print(f"recorded in {os.path.relpath(RECORD, source_dir)}")
sys.exit(1 if failed else 0)
