#!/usr/bin/env python3
"""Counts public mutable data members of classes that carry behaviour.

A data member counts when ctags sees it as a public member (not const, not
static constexpr) of a type declared `class` that also declares member
functions other than constructors, operators and the destructor. Structs
(records, snapshots, views, an implementation's private state) are value
types and do not count. Published<...> and Signal<...> members are
reported apart, as observables."""
import json, re, subprocess, sys, collections
args = [a for a in sys.argv[1:] if not a.startswith("-")]
root = args[0] if args else "src"
out = subprocess.run(["ctags", "-R", "--languages=C++", "--kinds-c++=+mp",
    "--fields=+aKsStZ", "--extras=-q", "--output-format=json", "-f", "-", root],
    capture_output=True, text=True).stdout
tags = [json.loads(l) for l in out.splitlines() if l.startswith("{")]
behaviour = collections.defaultdict(bool)
for t in tags:
    if t.get("kind") in ("prototype", "function") and "scope" in t:
        name = t["name"]; owner = t["scope"].split("::")[-1]
        if name in (owner, "~" + owner) or name.startswith("operator"):
            continue
        behaviour[t["scope"]] = True
counts = collections.Counter(); observ = collections.Counter(); rows = []; open_published = []


def owned(declared):
    # Published<T, Owner>: a comma at the outermost template level.
    inner = declared[declared.index("<") + 1:declared.rindex(">")]
    depth = 0
    for ch in inner:
        depth += ch in "<([{"
        depth -= ch in ">)]}"
        if ch == "," and depth == 0:
            return True
    return False
for t in tags:
    if t.get("kind") != "member" or t.get("access") != "public":
        continue
    if not behaviour[t.get("scope", "")] or t.get("scopeKind") != "class":
        continue
    pat = t.get("pattern", "")
    line = pat[2:-2].strip() if pat.startswith("/^") else pat
    typ = t.get("typeref", "")
    if re.match(r"(static\s+)?(constexpr|const)\b", line) or "static constexpr" in line or re.match(r"static\s+inline\s+const", line):
        continue
    declared = line.split(t["name"])[0]
    if re.search(r"\b(Published|Signal|ChangeNotifier|Hook)\b", declared):
        observ[t["scope"]] += 1
        if re.match(r"\s*Published<", declared) and not owned(declared):
            open_published.append(f'{t["scope"]}::{t["name"]}')
        continue
    counts[t["scope"]] += 1
    rows.append(f'{t["path"]}: {t["scope"]}::{t["name"]}    {line}')
if "-v" in sys.argv:
    print("\n".join(sorted(rows)))
print("public mutable members:", sum(counts.values()), "in", len(counts), "classes")
for k, v in counts.most_common(): print(f"  {v:3} {k}")
print("public observables (Published/Signal/Hook):", sum(observ.values()), "in", len(observ), "classes")
for k, v in observ.most_common(): print(f"  {v:3} {k}")
print("Published values anyone may assign:", len(open_published))
for name in sorted(open_published): print("  ", name)
