#!/usr/bin/env python3
"""The unity rule, checked from the sources.

The module libraries of the areas marked UNITY compile a folder's files in
batches (kv_unity_sources in cmake/areas.cmake). Every name a file keeps to
itself must then differ from those of the other files of its batch: the
names in an anonymous namespace, file-scope `static` and const variables,
types and aliases defined in the file, and what a using-declaration at
namespace scope brings in. The same name twice fails the build or, as an
overload, quietly takes another file's calls.

This forms the batches as cmake/areas.cmake does (the same glob, order,
ALONE patterns, lines that keep a file alone, even split of a folder) and
fails on a name two files of one batch keep to themselves.
  scripts/unity_check.py [--root DIR] [--batch N] [--build DIR]
--build DIR also compares the batches with those CMake wrote into that
configured build (and takes its KV_UNITY_BATCH), so this copy of the rule
cannot part from the build's. tests/platform/scripts/unity_check_test.py
plants every kind of name it guards (scripts/test.sh runs it first).
"""
import argparse
import collections
import os
import re
import sys

# The lines that keep a file out of the batches (kv_unity_sources).
ALONE_LINE = re.compile(r"^[ \t]*#[ \t]*(if|ifdef|ifndef|elif|define|undef)|^using namespace|"
                        r"^using [A-Za-z_][A-Za-z_0-9:]*::[A-Za-z_0-9]+;")


# ---- batches, as cmake/areas.cmake forms them ---------------------------------------------------

def cmake_args(text, command):
    """The arguments of each call of `command` in a CMake file."""
    text = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(r"\b%s\s*\(([^)]*)\)" % command, text):
        yield m.group(1).split()


def unity_areas(root):
    """(area folder, ALONE patterns) of every area marked UNITY."""
    src = os.path.join(root, "src")
    for dirpath, _, files in sorted(os.walk(src)):
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8") as f:
            text = f.read()
        for args in cmake_args(text, "kv_area"):
            if "UNITY" not in args[1:]:
                continue
            alone, key = [], None
            for a in args[1:]:
                if a in ("UNITY", "DEPS", "ALONE"):
                    key = a
                elif key == "ALONE":
                    alone.append(a)
            yield dirpath, alone


def pattern_regex(pattern):
    return re.compile("^" + pattern.replace(".", "\\.").replace("*", "[^/]*") + "$")


def keeps_alone(path):
    with open(path, "rb") as f:
        for raw in f.read().split(b"\n"):
            if ALONE_LINE.search(raw.decode("utf-8", "replace").rstrip("\r")):
                return True
    return False


def batches_of_area(area, alone_patterns, size):
    """{batch name: [files]} of one area, as kv_unity_sources makes them."""
    if size <= 1:
        return {}
    srcs = []
    for dirpath, _, files in os.walk(area):
        srcs += [os.path.join(dirpath, f) for f in files if f.endswith(".cpp")]
    srcs.sort()    # file(GLOB_RECURSE) sorts its result
    regexes = [pattern_regex(p) for p in alone_patterns]
    folders = collections.OrderedDict()
    for src in srcs:
        rel = os.path.relpath(src, area)
        if any(r.match(rel) for r in regexes) or keeps_alone(src):
            continue
        folders.setdefault(os.path.dirname(src), []).append(src)
    name = os.path.basename(area)
    out = {}
    for folder, files in folders.items():
        rel = os.path.relpath(folder, area)
        stem = re.sub(r"[^A-Za-z0-9_]", "_", "kv_%s_%s" % (name, "" if rel == "." else rel))
        total = len(files)
        count = (total + size - 1) // size
        for i, src in enumerate(files):
            out.setdefault("%s_%d" % (stem, i * count // total), []).append(src)
    return out


def batches(root, size):
    out = {}
    for area, alone in unity_areas(root):
        out.update(batches_of_area(area, alone, size))
    return out


def built_batches(build):
    """{batch name: [files]} of the unity sources CMake wrote into a build
    and its build files still compile (an earlier configuration's stay on
    disk)."""
    used = None
    try:
        with open(os.path.join(build, "build.ninja"), encoding="utf-8", errors="replace") as f:
            used = set(re.findall(r"Unity/unity_([A-Za-z0-9_]+)_cxx\.cxx", f.read()))
    except OSError:
        pass
    out = {}
    for dirpath, _, files in os.walk(os.path.join(build, "src")):
        if os.path.basename(dirpath) != "Unity":
            continue
        for f in files:
            m = re.match(r"unity_(.*)_cxx\.cxx$", f)
            if not m or (used is not None and m.group(1) not in used):
                continue
            with open(os.path.join(dirpath, f), encoding="utf-8") as h:
                out[m.group(1)] = re.findall(r'^#include "([^"]+)"', h.read(), re.M)
    return out


def cache_value(build, key):
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                m = re.match(r"%s:[A-Z]+=(.*)$" % key, line.strip())
                if m:
                    return m.group(1)
    except OSError:
        pass
    return None


# ---- the names a file keeps to itself ------------------------------------------------------------

TOKEN = re.compile(r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)")
  | (?P<str>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<chr>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (?P<num>\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*)
  | (?P<id>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<punct>::|->|\.\.\.|[^\sA-Za-z_0-9])
""", re.S | re.X)

KEYWORDS = set("""alignas alignof asm auto bool break case catch char char8_t char16_t char32_t class
concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype
default delete do double dynamic_cast else enum explicit export extern false float for friend goto if
inline int long mutable namespace new noexcept nullptr operator private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch
template this thread_local throw true try typedef typeid typename union unsigned using virtual void
volatile wchar_t while final override __attribute__""".split())
CLASS_KEYS = ("class", "struct", "union", "enum")


def tokens(text):
    """Identifiers and punctuation, without comments, literals' contents
    and preprocessor lines (a literal stands as one token)."""
    text = re.sub(r"\\\n", "", text)
    text = re.sub(r"^[ \t]*#[^\n]*", "", text, flags=re.M)
    out = []
    pos = 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            out.append(text[pos])
            pos += 1
            continue
        pos = m.end()
        kind = m.lastgroup
        if kind in ("space", "comment"):
            continue
        if kind in ("raw", "delim", "str", "chr", "num"):
            out.append('""')
        else:
            out.append(m.group(0))
    return out


def skip_balanced(toks, i, open_, close):
    """The index after the token that closes toks[i] (an opening token)."""
    depth = 0
    while i < len(toks):
        if toks[i] == open_:
            depth += 1
        elif toks[i] == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def strip_head(decl):
    """The declaration without template heads, attributes and alignas."""
    i = 0
    while i < len(decl):
        t = decl[i]
        if t == "template" and i + 1 < len(decl) and decl[i + 1] == "<":
            depth = 0
            j = i + 1
            while j < len(decl):
                if decl[j] == "<":
                    depth += 1
                elif decl[j] == ">":
                    depth -= 1
                    if depth == 0:
                        break
                j += 1
            i = j + 1
        elif t == "[" and i + 1 < len(decl) and decl[i + 1] == "[":
            i = skip_balanced(decl, i, "[", "]")
        elif t in ("alignas", "__attribute__") and i + 1 < len(decl) and decl[i + 1] == "(":
            i = skip_balanced(decl, i + 1, "(", ")")
        else:
            break
    return decl[i:]


def declarator_name(decl):
    """(name, head) of a variable or function declaration: the identifier
    before the first `(`, `=`, `[`, `{` or the end outside template
    arguments; None when qualified (a member or another namespace's)."""
    angle = 0
    for k, t in enumerate(decl):
        if t == "<" and k > 0 and (re.match(r"[A-Za-z_]", decl[k - 1]) or decl[k - 1] == ">"):
            angle += 1
            continue
        if t == ">" and angle:
            angle -= 1
            continue
        if angle:
            continue
        if t in ("(", "=", "[", "{", ";", ":"):
            if k == 0 or decl[k - 1] == "operator" or (k > 1 and decl[k - 2] == "operator"):
                return None, None
            name = decl[k - 1]
            if not re.match(r"[A-Za-z_]", name) or name in KEYWORDS:
                return None, None
            if k > 1 and decl[k - 2] in ("::", "~"):
                return None, None
            return name, decl[:k - 1]
    if decl and re.match(r"[A-Za-z_]", decl[-1]) and decl[-1] not in KEYWORDS:
        if len(decl) > 1 and decl[-2] in ("::", "~"):
            return None, None
        return decl[-1], decl[:-1]
    return None, None


def outside_parentheses(head):
    """The tokens of a head outside parentheses: a parameter's default
    argument (`double* jerk = nullptr`) is no initialiser of the head."""
    out = []
    depth = 0
    for t in head:
        if t == "(":
            depth += 1
        elif t == ")":
            depth -= 1
        elif depth == 0:
            out.append(t)
    return out


def internal_variable(head):
    """Whether a namespace-scope variable with this head has internal
    linkage without `static`: const or constexpr, not extern or inline."""
    if "extern" in head or "inline" in head:
        return False
    if "constexpr" in head:
        return True
    stars = [k for k, t in enumerate(head) if t in ("*", "&")]
    last = stars[-1] if stars else -1
    return "const" in head[last + 1:]


class FileNames:
    """The names one file keeps to itself: {(namespace, name): line}."""

    def __init__(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            self.toks = tokens(f.read())
        self.names = {}
        self.leaks = []
        i = 0
        while i < len(self.toks):
            i = self.scan(i, (), False)    # on past a stray `}`

    def add(self, ns, name, what):
        self.names.setdefault((ns, name), what)

    def scan(self, i, ns, anon):
        """Namespace scope from toks[i] to its closing brace."""
        toks = self.toks
        decl = []
        while i < len(toks):
            t = toks[i]
            if t == "}":
                return i + 1
            if t == ";":
                self.declaration(decl, ns, anon)
                decl = []
                i += 1
                continue
            if t == "{":
                if decl.count("(") > decl.count(")"):
                    # Braces inside a parameter list (a default argument `= {}`).
                    end = skip_balanced(toks, i, "{", "}")
                    decl += toks[i:end]
                    i = end
                    continue
                if self.member_initialiser(decl):
                    # `m{...}` in a constructor's initialiser list.
                    i = skip_balanced(toks, i, "{", "}")
                    decl.append("}")
                    continue
                i = self.brace(decl, i, ns, anon)
                decl = []
                continue
            decl.append(t)
            i += 1
        return i

    @staticmethod
    def member_initialiser(decl):
        """Whether a `{` after decl opens a member's initialiser: after the
        `:` that follows a parameter list, right after a name."""
        if not decl or not (re.match(r"[A-Za-z_]", decl[-1]) or decl[-1] == ">"):
            return False
        depth = 0
        closed = False
        for t in decl:
            if t == "(":
                depth += 1
            elif t == ")":
                depth -= 1
                closed = closed or depth == 0
            elif t == ":" and depth == 0 and closed:
                return True
        return False

    def brace(self, decl, i, ns, anon):
        """A `{` at namespace scope after `decl`; returns where scanning goes on."""
        toks = self.toks
        head = strip_head(decl)
        if head and head[0] == "inline":
            head = head[1:]
        if head[:1] == ["namespace"]:
            names = [t for t in head[1:] if t != "::"]
            if not names:
                # Its names belong to the enclosing namespace: every file's
                # anonymous namespace there is one and the same in a batch.
                return self.scan(i + 1, ns, True)
            return self.scan(i + 1, ns + tuple(names), anon)
        if head[:1] == ["extern"] and head[1:] == ['""']:
            return self.scan(i + 1, ns, anon)
        end = skip_balanced(toks, i, "{", "}")
        if not head:
            return end
        top = outside_parentheses(head)
        key = next((k for k, t in enumerate(head) if t in CLASS_KEYS), None)
        if key is not None and "(" not in head[:key] and "=" not in top:
            # A class, struct, union or enum definition; what follows its
            # closing brace up to `;` declares variables of it.
            rest = strip_head(head[key + 1:])
            scoped = head[key] == "enum" and rest[:1] in (["class"], ["struct"])
            if scoped:
                rest = strip_head(rest[1:])
            name = rest[0] if rest and re.match(r"[A-Za-z_]", rest[0]) and rest[0] not in KEYWORDS else None
            if name and not (len(rest) > 1 and rest[1] in ("::", "<")):
                self.add(ns, name, "type")
            if head[key] == "enum" and not scoped and anon:
                self.enumerators(toks[i + 1:end - 1], ns)
            return self.finish(end, ns, anon, head)
        if "=" in top or "(" not in head:
            # An initialiser in braces: a variable; its declaration goes on to `;`.
            return self.finish(end, ns, anon, head)
        # A function body.
        name, prefix = declarator_name(head)
        if name and (anon or "static" in prefix):
            self.add(ns, name, "function")
        return end

    def finish(self, i, ns, anon, head):
        """Reads the rest of a declaration after a brace up to its `;`."""
        toks = self.toks
        rest = []
        while i < len(toks) and toks[i] != ";":
            if toks[i] == "{":
                i = skip_balanced(toks, i, "{", "}")
                continue
            rest.append(toks[i])
            i += 1
        key = next((k for k, t in enumerate(head) if t in CLASS_KEYS), None)
        if key is None:
            self.declaration(head, ns, anon)
        elif rest:
            self.declaration(head[:key] + ["T"] + rest, ns, anon)
        return i + 1

    def enumerators(self, body, ns):
        depth = 0
        expect = True
        for t in body:
            if t in ("(", "{", "[", "<"):
                depth += 1
            elif t in (")", "}", "]", ">"):
                depth -= 1
            elif depth == 0 and t == ",":
                expect = True
            elif expect and depth == 0 and re.match(r"[A-Za-z_]", t):
                self.add(ns, t, "enumerator")
                expect = False

    def declaration(self, decl, ns, anon):
        head = strip_head(decl)
        if not head or head[0] in ("static_assert", "template", "friend"):
            return
        if head[0] == "extern" and "template" in head:
            return
        if head[0] == "using":
            if head[1:2] == ["namespace"]:
                self.leaks.append("using namespace " + "".join(head[2:]))
            elif "=" in head:
                self.add(ns, head[1], "alias")
            else:
                self.leaks.append("using " + "".join(head[1:]))
                self.add(ns, head[-1], "using-declaration")
            return
        if head[0] == "namespace":
            if len(head) > 2 and head[2] == "=":
                self.add(ns, head[1], "namespace alias")
            return
        if head[0] == "typedef":
            if "(" in head:
                k = head.index("(")
                names = [t for t in head[k:] if re.match(r"[A-Za-z_]", t) and t not in KEYWORDS]
                if names:
                    self.add(ns, names[0], "alias")
            elif re.match(r"[A-Za-z_]", head[-1]):
                self.add(ns, head[-1], "alias")
            return
        key = next((k for k, t in enumerate(head) if t in CLASS_KEYS), None)
        if key is not None and len(head) <= key + 3 and "(" not in head:
            return    # a forward declaration
        name, prefix = declarator_name(head)
        if not name:
            return
        function = head[head.index(name) + 1:head.index(name) + 2] == ["("] and "=" not in prefix
        if anon or "static" in prefix or (not function and internal_variable(prefix)):
            self.add(ns, name, "function" if function else "variable")


def check(root, size, build):
    formed = batches(root, size)
    problems = []
    if build:
        built = built_batches(build)
        norm = lambda b: {k: [os.path.realpath(f) for f in v] for k, v in b.items()}
        a, b = norm(formed), norm(built)
        for name in sorted(set(a) | set(b)):
            if a.get(name) != b.get(name):
                problems.append("batch %s: this check forms %s, the build has %s" % (
                    name, [os.path.relpath(f, root) for f in a.get(name, [])],
                    [os.path.relpath(f, root) for f in b.get(name, [])]))
    for name, files in sorted(formed.items()):
        if len(files) < 2:
            continue
        seen = {}
        for src in files:
            rel = os.path.relpath(src, root)
            names = FileNames(src)
            for leak in names.leaks:
                problems.append("%s: `%s` at namespace scope reaches the files after it in batch %s"
                                % (rel, leak, name))
            for (ns, n), what in names.names.items():
                if (ns, n) in seen:
                    other, other_what = seen[(ns, n)]
                    problems.append("%s: %s `%s` is also a %s of %s (batch %s, namespace %s)" % (
                        rel, what, n, other_what, other, name, "::".join(ns) or "global"))
                else:
                    seen[(ns, n)] = (rel, what)
    return formed, problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--batch", type=int, help="files per batch (KV_UNITY_BATCH; default 8 or the build's)")
    ap.add_argument("--build", help="a configured build whose unity sources must match")
    args = ap.parse_args()
    size = args.batch
    if size is None and args.build:
        value = cache_value(args.build, "KV_UNITY_BATCH")
        size = int(value) if value else None
    if size is None:
        size = 8
    formed, problems = check(os.path.abspath(args.root), size, args.build)
    for p in problems:
        print("unity_check: " + p, file=sys.stderr)
    files = sum(len(v) for v in formed.values())
    if problems:
        print("unity_check: %d problem(s) in %d batches of %d files" % (len(problems), len(formed), files),
              file=sys.stderr)
        return 1
    print("unity_check: %d batches of %d files, no name kept by two files of a batch" % (len(formed), files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
