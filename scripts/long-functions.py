#!/usr/bin/env python3
"""Lists C++ functions longer than a limit (default 80 lines), by a brace count.

Comments, string and character literals are blanked first. A `{` opened at
namespace or class level whose head (the text since the last `;`, `{` or `}`)
has a parameter list and is not a type, namespace or initialiser starts a
function; the function's length runs from the first line of its head to its
closing brace, both included. A lambda counts with the function around it.

Usage: scripts/long-functions.py [--over=LINES] [FOLDER...]   (default: src)"""
import os, re, sys

def blank(text):
    out = []; i = 0; n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i); j = n if j < 0 else j
            out.append(" " * (j - i)); i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2); j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j])); i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i-1].isalnum() or text[i-1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:j])); i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i-1].isalnum():  # digit separator 1'000
                out.append(c); i += 1; continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + c); i = j + 1
        elif c == "#" and (i == 0 or text[i-1] == "\n" or text[:i].rsplit("\n", 1)[-1].strip() == ""):
            j = i                      # preprocessor line, with continuations
            while True:
                k = text.find("\n", j); k = n if k < 0 else k
                if text[k-1:k] == "\\": j = k + 1; continue
                break
            out.append(re.sub(r"[^\n]", " ", text[i:k])); i = k
        else:
            out.append(c); i += 1
    return "".join(out)

CONTAINER = re.compile(r"\b(namespace|class|struct|union|enum)\b[^()]*$|\bextern\s*\"\"\s*$")

def functions(path):
    text = blank(open(path, encoding="utf-8", errors="replace").read())
    line = 1; head_start = 0; stack = []  # stack of ("container"|"function"|"other", start line, name)
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c in ";{}":
            head = text[head_start:i]
            if c == "{":
                in_function = any(k == "function" for k, _, _ in stack)
                h = " ".join(head.split())
                if in_function:
                    kind = "other"
                elif CONTAINER.search(h) or not h:
                    kind = "container"
                elif "(" in h and not re.search(r"=\s*$", h) and not re.match(r"^(return|if|for|while|switch)\b", h):
                    kind = "function"
                else:
                    kind = "other"
                lead = len(head) - len(head.lstrip())
                start = line - head[lead:].count("\n") if head.strip() else line
                name = re.sub(r"\s*\(.*", "", h.split(")")[0] if "(" in h else h)
                name = name.split()[-1] if name.split() else "?"
                stack.append((kind, start, name))
            elif c == "}" and stack:
                kind, start, name = stack.pop()
                if kind == "function":
                    yield name, start, line - start + 1
            head_start = i + 1

def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    limit = 80
    for a in sys.argv[1:]:
        if a.startswith("--over="): limit = int(a.split("=", 1)[1])
    roots = args or ["src"]
    rows = []
    for root in roots:
        for d, _, files in os.walk(root):
            for f in files:
                if f.endswith((".cpp", ".h", ".cc", ".hpp")):
                    p = os.path.join(d, f)
                    rows += [(length, p, start, name) for name, start, length in functions(p) if length > limit]
    for length, p, start, name in sorted(rows, reverse=True):
        print(f"{length:5d}  {p}:{start}  {name}")
    print(f"{len(rows)} functions over {limit} lines")

main()
