#!/usr/bin/env bash
# One run of the figure set the speed work is judged by, on an optimised build
# that already exists, every benchmark held to the cores in PIN:
#   the overlay's latency on the full canvas with other devices drawing,
#   the encrypted state request alone and with guests polling, the encrypted
#   event request by canvas size, the program's processor share while marks
#   stand still and while a phone draws (no compositor), the controller page's
#   weight and first paint, the LZFSE tool against a reference tool, the HTTP
#   server against nginx, one Live view frame, and a phone's page on a
#   shaped link (30 and 8 Mbit/s) by canvas size (as root only).
# Writes OUT/LABEL.md, a table with a row a figure (unit and sample count
# beside each), and the programs' own output in OUT/LABEL-logs/. A benchmark
# that cannot run here leaves a row that says why; the run goes on.
#
#   BUILD=build-bench PIN=6,7 LABEL=before [OUT=.] bash bench/run_set.sh
#
# BUILD is a Release tree configured with -DVEL_BUILD_BENCH=ON (the benchmark
# programs, Vellora and lzfse-codec built). The page benchmark also needs the
# tests' notification-approver: taken from BUILD/tests when BUILD has tests,
# otherwise built once into BUILD/page-approver (held to BUILD_PIN, default
# 0-5). LZFSE_REFERENCE names the reference LZFSE command-line tool (default
# `lzfse` on PATH); without one only our own figures and the sizes of the
# reference encoder's streams in tests/data/lzfse are given. SECONDS_SCALE
# (default 1) multiplies every measuring period, for a quick try. STEPS picks
# some of latency hub_request cost page lzfse http live_view link (default all);
# a run of some keeps the other steps' logs, so a table can be finished later.
# A whole run takes about ten minutes.
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
: "${BUILD:?BUILD names the Release build folder}"
: "${PIN:?PIN names the cores the benchmarks run on, as taskset -c takes them}"
: "${LABEL:?LABEL names the run (the table is LABEL.md)}"
build=$(cd "$BUILD" && pwd) || exit 2
out=$(mkdir -p "${OUT:-.}" && cd "${OUT:-.}" && pwd) || exit 2
logs="$out/$LABEL-logs"
all_steps="latency hub_request cost page lzfse http live_view link"
steps=" ${STEPS:-$all_steps} "
[ -z "${STEPS:-}" ] && rm -rf "$logs"
mkdir -p "$logs"
wanted() { [[ $steps == *" $1 "* ]]; }
scale=${SECONDS_SCALE:-1}
seconds() { awk -v s="$1" -v k="$scale" 'BEGIN {v = s * k; if (v < 1) v = 1; printf "%d", v}'; }
pinned=(taskset -c "$PIN")

# Every benchmark starts its own X server; none may find the session's.
unset DISPLAY WAYLAND_DISPLAY

# What the run may be judged against: the load before and after, and how busy
# the pinned cores and the others were over the whole run (from /proc/stat).
# Per core: ticks busy and ticks idle so far.
core_ticks() { awk '/^cpu[0-9]+ / {idle = $5 + $6; busy = 0; for (i = 2; i <= NF; i++) busy += $i; print substr($1, 4), busy - idle, idle}' /proc/stat; }
{
  echo "tree: $here ($(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)$(git -C "$here" diff --quiet 2>/dev/null || echo ', with changes'))"
  echo "build: $build ($(awk -F= '/^CMAKE_BUILD_TYPE:/ {print $2}' "$build/CMakeCache.txt" 2>/dev/null), $(awk -F= '/^CMAKE_CXX_COMPILER:/ {print $2}' "$build/CMakeCache.txt" 2>/dev/null))"
  echo "pin: $PIN of $(nproc --all) cores ($(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo))"
  echo "steps:$steps"
  echo "started: $(date -u '+%Y-%m-%d %H:%M:%S UTC'); uptime before: $(uptime)"
} >> "$logs/machine.log"
core_ticks > "$logs/cores-before.txt"
run_start=$(date +%s)

# Runs one benchmark with a bound on its time; its output goes to
# logs/NAME.log and its exit status to logs/NAME.rc.
step() {
  local name=$1 limit=$2
  shift 2
  echo "== $name: $*" >&2
  local started
  started=$(date +%s)
  timeout --kill-after=20 "$limit" "$@" > "$logs/$name.log" 2>&1
  local rc=$?
  echo "$rc $(($(date +%s) - started))" > "$logs/$name.rc"
  echo "   exit $rc after $(($(date +%s) - started)) s" >&2
}
# A step that could not start: the reason stands in its log.
missing() {
  echo "missing: $2" > "$logs/$1.log"
  echo "127 0" > "$logs/$1.rc"
  echo "== $1 not run: $2" >&2
}
have() { [ -x "$build/$1" ] || { missing "$2" "$build/$1 is not built"; return 1; }; }

# -- The overlay's latency: the issue's canvas (300 strokes) with 15 other devices
# drawing, picom where it is installed, as the program documents its defaults.
latency_seconds=$(seconds 40)
if wanted latency && have bench/overlay_latency_bench latency; then
  step latency 600 "${pinned[@]}" "$build/bench/overlay_latency_bench" --seconds "$latency_seconds"
fi

# -- The hub's own time for the encrypted requests, medians of five repetitions.
if wanted hub_request && have bench/hub_request_bench hub_request; then
  step hub_request 600 "${pinned[@]}" "$build/bench/hub_request_bench" \
    --benchmark_filter='BM_EncryptedEventRequest|BM_EncryptedStateWithGuestsPolling' \
    --benchmark_repetitions=5 --benchmark_display_aggregates_only=true \
    --benchmark_out="$logs/hub_request.json" --benchmark_out_format=json
fi

# -- The program's processor share on a bare X server (no compositor).
cost_seconds=$(seconds 20)
if wanted cost && have bench/overlay_cost_bench cost; then
  step cost 600 "${pinned[@]}" "$build/bench/overlay_cost_bench" --desktop bare --seconds "$cost_seconds"
fi

# -- The controller page against the Release program.
approver_dir=""
if ! wanted page; then
  :
elif [ -x "$build/tests/notification-approver" ]; then
  approver_dir=$build
elif [ -x "$build/page-approver/tests/notification-approver" ]; then
  approver_dir=$build/page-approver
else
  echo "== building notification-approver into $build/page-approver" >&2
  launcher=()
  if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  compiler=$(awk -F= '/^CMAKE_CXX_COMPILER:/ {print $2}' "$build/CMakeCache.txt" 2>/dev/null)
  c_compiler=$(awk -F= '/^CMAKE_C_COMPILER:/ {print $2}' "$build/CMakeCache.txt" 2>/dev/null)
  if cmake -S "$here" -B "$build/page-approver" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEL_BUILD_TESTS=ON \
    -DVEL_BUILD_BENCH=OFF ${compiler:+-DCMAKE_CXX_COMPILER="$compiler"} ${c_compiler:+-DCMAKE_C_COMPILER="$c_compiler"} \
    "${launcher[@]}" > "$logs/page-approver-build.log" 2>&1 &&
    taskset -c "${BUILD_PIN:-0-5}" ninja -C "$build/page-approver" -j 6 notification-approver \
      >> "$logs/page-approver-build.log" 2>&1; then
    approver_dir=$build/page-approver
  fi
fi
if wanted page && [ ! -d "$here/tests/web/node_modules/playwright-core" ]; then
  npm ci --prefix "$here/tests/web" --no-audit --no-fund > "$logs/page-npm.log" 2>&1 || true
fi
if ! wanted page; then
  :
elif [ -z "$approver_dir" ]; then
  missing page "notification-approver could not be built (see page-approver-build.log)"
elif have bin/Vellora page; then
  step page 600 env VEL_BINARY_DIR="$approver_dir" VELLORA_PROGRAM="$build/bin/Vellora" \
    "${pinned[@]}" node "$here/bench/web/page_bench.mjs"
fi

# -- LZFSE: the tool as a whole process on the generated sample, against the
# reference tool when there is one; and the size of our stream beside the
# reference encoder's on the streams kept with the tests.
reference=${LZFSE_REFERENCE:-lzfse}
command -v "$reference" > /dev/null || reference=""
if wanted lzfse && have bin/lzfse-codec lzfse; then
  sample=$(mktemp -d)
  python3 "$here/bench/lzfse_sample.py" "$sample/sample.bin" > /dev/null
  step lzfse 600 env BUILD_DIR="$build" LZFSE_REFERENCE="$reference" ROUNDS=5 PIN="$PIN" \
    bash "$here/bench/lzfse_vs_reference.sh" "$sample/sample.bin"
  rm -rf "$sample"
  {
    for plain in "$here"/tests/data/lzfse/*.bin; do
      stream=${plain%.bin}.lzfse
      [ -f "$stream" ] || continue
      ours=$("$build/bin/lzfse-codec" encode < "$plain" | wc -c)
      echo "$(basename "${plain%.bin}") $(stat -c %s "$plain") $ours $(stat -c %s "$stream")"
    done
  } > "$logs/lzfse_vectors.log" 2>&1
  echo "0 0" > "$logs/lzfse_vectors.rc"
fi

# -- HTTP: our server and nginx on the same pinned cores, wrk beside them.
if wanted http && have bench/http_server_bench http; then
  step http 300 env BUILD_DIR="$build" DURATION="$(seconds 10)" ROUNDS=3 \
    "${pinned[@]}" bash "$here/bench/http_vs_nginx.sh"
fi

# -- One Live view frame at 1920 x 1080, bare and composed.
if wanted live_view && have bench/live_view_bench live_view; then
  step live_view 300 "${pinned[@]}" "$build/bench/live_view_bench"
fi

# -- A phone's page through a shaped link in a network namespace (root only:
# namespaces and tc); the page's packages and notification-approver as above.
if ! wanted link; then
  :
elif [ "$(id -u)" != 0 ]; then
  missing link "needs root for network namespaces and tc"
elif [ -z "$approver_dir" ] && [ ! -x "$build/tests/notification-approver" ]; then
  missing link "notification-approver is not built (run the page step once)"
elif have bin/Vellora link; then
  [ -d "$here/tests/web/node_modules/playwright-core" ] ||
    npm ci --prefix "$here/tests/web" --no-audit --no-fund > "$logs/link-npm.log" 2>&1 || true
  step link 1500 env VEL_BINARY_DIR="${approver_dir:-$build}" VELLORA_PROGRAM="$build/bin/Vellora" \
    "${pinned[@]}" node "$here/bench/web/link_bench.mjs"
fi

core_ticks > "$logs/cores-after.txt"
{
  echo "finished: $(date -u '+%Y-%m-%d %H:%M:%S UTC') ($(($(date +%s) - run_start)) s); uptime after: $(uptime)"
  # How busy the pinned cores (the benchmarks) and the others (the rest of
  # the machine) were over this invocation.
  join <(sort "$logs/cores-before.txt") <(sort "$logs/cores-after.txt") | awk -v pin="$PIN" '
    BEGIN { n = split(pin, parts, ","); for (i = 1; i <= n; i++) { if (split(parts[i], r, "-") == 2) { for (c = r[1]; c <= r[2]; c++) ours[c] = 1 } else ours[parts[i]] = 1 } }
    { busy = $4 - $2; idle = $5 - $3; if ($1 in ours) { ob += busy; oi += idle } else { tb += busy; ti += idle; others++ } }
    END { printf "cores: %s busy %.0f %%, the other %d cores busy %.0f %%\n", pin, ob + oi ? 100 * ob / (ob + oi) : 0, others, tb + ti ? 100 * tb / (tb + ti) : 0 }'
} >> "$logs/machine.log"

python3 - "$logs" "$LABEL" "$PIN" > "$out/$LABEL.md" <<'PY'
import json
import os
import re
import sys

logs, label, pin = sys.argv[1:4]


def read(name):
    try:
        with open(os.path.join(logs, name)) as f:
            return f.read()
    except OSError:
        return ""


def status(name):
    parts = read(name + ".rc").split()
    return (int(parts[0]), int(parts[1])) if parts else (None, 0)


rows = []


def row(group, figure, value, unit="", n="", note=""):
    rows.append((group, figure, value, unit, str(n), note))


def failed(group, name, what):
    rc, took = status(name)
    text = read(name + ".log").strip().splitlines()
    if rc is None:
        why = "not run"
    elif rc == 127 and text and text[0].startswith("missing:"):
        why = text[0]
    elif rc == 124:
        why = f"stopped after {took} s"
    else:
        last = [line for line in text if line.strip()][-1:] or ["no output"]
        why = f"exit {rc}: {last[0][:160]}"
    row(group, what, "—", "", "", why + f" (see {label}-logs/{name}.log)")


# ---- the overlay's latency
spread = re.compile(r"^\s*(.+?)\s+p50\s+(-?[\d.]+)\s+p90\s+(-?[\d.]+)\s+p99\s+(-?[\d.]+)\s+max\s+(-?[\d.]+) ms\s+\((\d+) batches\)")
text = read("latency.log")
canvases = []
section = None
for line in text.splitlines():
    m = re.match(r"canvas with (\d+) committed strokes \((\d+) at the end\), ([\d.]+) batches/s achieved, replies of ([\d.]+) kB", line)
    if m:
        canvases.append({"strokes": int(m[1]), "end": int(m[2]), "rate": float(m[3]), "reply": float(m[4]), "rows": {}})
        section = ""
        continue
    if not canvases:
        continue
    if line.strip().endswith(":") and "p50" not in line:
        section = line.strip().rstrip(":")
        continue
    m = spread.match(line)
    if m:
        name = m[1].strip().strip('"')
        key = name if section in ("", "the request against the frame") else f"{section}/{name}"
        canvases[-1]["rows"][key] = tuple(float(v) for v in m.groups()[1:5]) + (int(m[6]),)
group = "Overlay latency"
setting = re.search(r"^(platform: .*)$", text, re.M)
overlay = re.search(r"^overlay: .*?, (translucent over picom|translucent|no compositor \(shaped window\)|translucent \(no window system\))", text, re.M)
full = [c for c in canvases if c["strokes"] > 0]
if full and status("latency")[0] == 0:
    c = full[-1]
    where = overlay[1] if overlay else "?"
    drawers = re.search(r"^beside it: (\d+) devices drawing", text, re.M)
    note = (f"canvas of {c['strokes']} strokes, {drawers[1] if drawers else '?'} devices drawing beside it, "
            f"{c['rate']:.1f} batches/s, replies {c['reply']:.0f} kB, {where}")

    def fmt(v):
        return f"p50 {v[0]:.2f} · p99 {v[2]:.2f} · max {v[3]:.1f}"

    for key, figure in [("shown - sent", "shown − sent, all batches"),
                        ("shown - sent by batch/begin", "shown − sent, \"begin\""),
                        ("shown - sent by batch/points", "shown − sent, \"points\""),
                        ("shown - sent by batch/end", "shown − sent, \"end\""),
                        ("accepted - sent", "accepted − sent, all batches"),
                        ("replied - sent", "replied − sent, all batches"),
                        ("shown - accepted", "shown − accepted, all batches"),
                        ("shown - accepted by batch/begin", "shown − accepted, \"begin\""),
                        ("shown - accepted by batch/points", "shown − accepted, \"points\""),
                        ("shown - accepted by batch/end", "shown − accepted, \"end\"")]:
        v = c["rows"].get(key)
        if v:
            row(group, figure + " (full canvas)", fmt(v), "ms", v[4], note if key == "shown - sent" else "")
    empty = [c for c in canvases if c["strokes"] == 0]
    if empty and "shown - sent" in empty[-1]["rows"]:
        v = empty[-1]["rows"]["shown - sent"]
        row(group, "shown − sent, all batches (empty canvas)", fmt(v), "ms", v[4], f"{empty[-1]['rate']:.1f} batches/s")
else:
    failed(group, "latency", "overlay_latency_bench")

# ---- the hub's encrypted requests
group = "Encrypted requests (hub alone)"
try:
    results = json.loads(read("hub_request.json"))["benchmarks"]
except (ValueError, KeyError):
    results = []
medians = {}
# Iterations each repetition timed: a median's own count is the repetitions'.
iterations = {}
for b in results:
    if b.get("aggregate_name") == "median" and not b.get("error_occurred"):
        medians[b["run_name"]] = b
    elif b.get("run_type") == "iteration":
        iterations.setdefault(b["run_name"], []).append(b["iterations"])
units = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def ms(name):
    b = medians.get(name)
    return b["real_time"] * units[b["time_unit"]] if b else None


def reps(name):
    counts = iterations.get(name, [])
    if not counts:
        return ""
    each = f"{min(counts)}" if min(counts) == max(counts) else f"{min(counts)}–{max(counts)}"
    return f"{len(counts)} reps × {each} iterations"


if medians:
    for strokes, guests in [(70, 30), (450, 10)]:
        alone = ms(f"BM_EncryptedStateWithGuestsPolling/strokes:{strokes}/guests:0")
        polled = ms(f"BM_EncryptedStateWithGuestsPolling/strokes:{strokes}/guests:{guests}")
        name = f"BM_EncryptedStateWithGuestsPolling/strokes:{strokes}/guests:{guests}"
        if alone is not None:
            row(group, f"state request, {strokes} strokes, alone", f"{alone:.2f}", "ms",
                reps(f"BM_EncryptedStateWithGuestsPolling/strokes:{strokes}/guests:0"), "median of 5 repetitions")
        if polled is not None:
            extra = f"{polled / alone:.2f} × alone" if alone else ""
            guest_kb = medians[name].get("guestBytes")
            if guest_kb:
                extra += f"; a guest's reply {guest_kb / 1e6:.2f} MB"
            row(group, f"state request, {strokes} strokes, {guests} guests polling", f"{polled:.2f}", "ms", reps(name), extra)
    for strokes in (0, 30, 300):
        name = f"BM_EncryptedEventRequest/strokes:{strokes}"
        t = ms(name)
        if t is not None:
            reply = medians[name].get("replyBytes")
            row(group, f"event request, {strokes} strokes", f"{t * 1e3:.0f}", "µs", reps(name),
                f"reply {reply / 1e3:.0f} kB" if reply else "")
else:
    failed(group, "hub_request", "hub_request_bench")

# ---- the program's processor share
group = "Processor share, no compositor"
text = read("cost.log")
phases = re.findall(r"^(\S.*?)\s+Vellora\s+([\d.]+) %\s+Xvfb\s+([\d.]+) %\s+together\s+([\d.]+) % of a core over (\d+) s(.*)$", text, re.M)
head = re.search(r"^desktop ([^,\s]+), main window ([^,\s]+)", text, re.M)
if phases:
    note = f"desktop {head[1]}, main window {head[2]}" if head else ""
    seen = set()
    for phase, program, server, together, secs, extra in phases:
        seen.add(phase)
        row(group, f"{phase}: Vellora", program, "% of a core", f"{secs} s",
            f"Xvfb {server} %, together {together} %" + (f"; {extra.strip()}" if extra.strip() else "") + (f"; {note}" if note else ""))
    if not any("spotlight" in p for p in seen):
        row(group, "spotlight shown: Vellora", "—", "", "", f"overlay_cost_bench printed no spotlight phase (see {label}-logs/cost.log)")
    if status("cost")[0] != 0:
        failed(group, "cost", "overlay_cost_bench (some phases)")
else:
    failed(group, "cost", "overlay_cost_bench")

# ---- the page
group = "Controller page"
text = read("page.log")
weight = re.search(r"page weight: (\d+) bytes \(([\d.]+) KiB\) uncompressed in (\d+) downloads \((\d+) scripts\)", text)
paint = re.search(r"first contentful paint at 4x CPU throttling: median ([\d.]+) ms, worst ([\d.]+) ms over (\d+) loads", text)
if not paint:
    # the page benchmark's own line since it times several loads and the join form
    later = re.search(r"at 4x CPU throttling over (\d+) loads, first contentful paint: median ([\d.]+) ms, best [\d.]+ ms, worst ([\d.]+) ms", text)
    paint = (None, later[2], later[3], later[1]) if later else None
begin = re.search(r"pointer event to \"begin\" handed to fetch: median ([\d.]+) ms, worst ([\d.]+) ms, (\d+) of (\d+) within one frame \(([\d.]+) ms\)", text)
if weight:
    row(group, "first visit, every byte downloaded", weight[2], "KiB", f"{weight[3]} downloads", f"{weight[1]} bytes, {weight[4]} scripts, uncompressed")
if paint:
    row(group, "first contentful paint, 4 × CPU throttle", f"median {paint[1]} · worst {paint[2]}", "ms", f"{paint[3]} loads", "Chromium headless, mobile viewport")
if begin:
    row(group, "pointer down to \"begin\" handed to fetch", f"median {begin[1]} · worst {begin[2]}", "ms", begin[4], f"{begin[3]} within one frame ({begin[5]} ms)")
if not (weight and paint):
    failed(group, "page", "page_bench.mjs")

# ---- a phone on a shaped link
group = "Phone on a shaped link"
text = read("link.log")
link_rows = re.findall(r"^\| ((?:encrypted|any browser), \d+ Mbit/s) \| (\d+) \| ([^|]+) \| ([^|]+) \| ([\d.]+) \| ([^|]+) \|$", text, re.M)
for link, canvas, reply, shown, rate, kept in link_rows:
    row(group, f"{link}, {canvas} strokes: last point held after lift, p50 / max", shown.strip(), "", "5 strokes",
        f"reply {reply.strip()}, {rate} requests/s, samples kept {kept.strip()}")
idle = re.search(r"^five idle encrypted pages, (\d+) strokes, 30 Mbit/s: ([\d.]+ [kM]B)/s in all", text, re.M)
if idle:
    row(group, f"five idle encrypted pages, {idle[1]} strokes", idle[2], "/s", "10 s", "bytes sent into the link")
if not link_rows:
    failed(group, "link", "link_bench.mjs")

# ---- LZFSE
group = "LZFSE"
text = read("lzfse.log")
size_line = re.compile(r"^(vellora|reference):\s+(\d+) bytes \(([\d.]+) of the input\), encode\s+([\d.]+) ms \(([\d.]+) MB/s\), decode\s+([\d.]+) ms \(([\d.]+) MB/s\)", re.M)
found = {m[1]: m for m in size_line.finditer(text)}
cpu = re.findall(r"^\s+encode user (\d+) ms, sys (\d+) ms; decode user (\d+) ms, sys (\d+) ms", text, re.M)
inp = re.search(r"^input: .*?, (\d+) bytes", text, re.M)
sample = f"{int(inp[1]) / 2**20:.0f} MiB sample (lzfse_sample.py)" if inp else "sample"
if "vellora" in found:
    o = found["vellora"]
    row(group, "our tool, whole process: encode / decode", f"{o[4]} / {o[6]}", "ms", "median of 5",
        f"{sample}; stream {o[3]} of the input" + (f"; user+sys encode {int(cpu[0][0]) + int(cpu[0][1])} ms, decode {int(cpu[0][2]) + int(cpu[0][3])} ms" if cpu else ""))
    if "reference" in found:
        r = found["reference"]
        ratios = re.search(r"size ours / reference ([\d.]+), encode time ours / reference ([\d.]+), decode time ours / reference ([\d.]+)", text)
        row(group, "reference tool, whole process: encode / decode", f"{r[4]} / {r[6]}", "ms", "median of 5",
            sample + (f"; user+sys encode {int(cpu[1][0]) + int(cpu[1][1])} ms, decode {int(cpu[1][2]) + int(cpu[1][3])} ms" if len(cpu) > 1 else ""))
        if ratios:
            row(group, "ours / reference: size · encode · decode", f"{ratios[1]} · {ratios[2]} · {ratios[3]}", "×", "median of 5", sample)
        for line in re.findall(r"^(our decoder reads the reference stream: .*|the reference decoder reads our stream: .*)$", text, re.M):
            row(group, line.split(":")[0], line.split(": ")[1], "", "", "")
    else:
        row(group, "reference tool, whole process", "—", "", "", "no reference LZFSE tool here (LZFSE_REFERENCE unset and no `lzfse` on PATH)")
else:
    failed(group, "lzfse", "lzfse_vs_reference.sh")
vectors = [line.split() for line in read("lzfse_vectors.log").splitlines() if len(line.split()) == 4]
if vectors:
    plain = sum(int(v[1]) for v in vectors)
    ours = sum(int(v[2]) for v in vectors)
    ref = sum(int(v[3]) for v in vectors)
    each = ", ".join(f"{v[0]} {int(v[2]) / int(v[3]):.3f}" for v in vectors)
    row(group, "stream size, ours / reference encoder's kept streams", f"{ours / ref:.3f}", "×", f"{len(vectors)} streams",
        f"{plain} bytes in, ours {ours}, reference {ref}; {each}")

# ---- HTTP
group = "HTTP"
text = read("http.log")
med = re.search(r"median: vellora ([\d.]+) req/s, nginx ([\d.]+) req/s, ratio ([\d.]+)", text)
rounds = len(re.findall(r"^round \d+:", text, re.M))
if med:
    row(group, "requests per second, ours / nginx", med[3], "×", f"{rounds} rounds",
        f"vellora {float(med[1]):.0f}, nginx {float(med[2]):.0f} req/s (medians); servers and wrk on cores {pin}, one request per connection")
else:
    failed(group, "http", "http_vs_nginx.sh")

# ---- Live view
group = "Live view frame 1920 × 1080"
text = read("live_view.log")
frames = re.search(r"(\d+) frames, (.*)$", text, re.M)
n = frames[1] if frames else ""
blocks = re.split(r"^(?=\S.*\(\d+x\d+, (?:MIT-SHM|GetImage)\):$)", text, flags=re.M)
measured = False
for block in blocks:
    title = re.match(r"^(\S.*) \((\d+x\d+), (MIT-SHM|GetImage)\):$", block, re.M)
    whole = re.search(r"median grab\+scale ([\d.]+) ms, JPEG ([\d.]+) ms, base64 ([\d.]+) ms, whole frame ([\d.]+) ms \((\d+) bytes\)", block)
    if not (title and whole):
        continue
    measured = True
    cj = re.search(r"about (-?[\d.]+) ms of encoding", block)
    beneath = re.search(r"overlay's backdrop\): median ([\d.]+) ms", block)
    row(group, f"whole frame, {title[1]}", whole[4], "ms", n,
        f"grab+scale {whole[1]}, JPEG {whole[2]} ms" + (f" (cjpeg's encoding {cj[1]} ms)" if cj else "") +
        (f"; beneath our windows {beneath[1]} ms" if beneath else "") + f"; {title[2]}, {title[3]}" + (f"; {frames[2]}" if frames else ""))
if not measured:
    failed(group, "live_view", "live_view_bench")

# ---- the table
print(f"# Figure set: {label}\n")
print("Each invocation of the runner (its steps, the load around it, how busy the cores were):\n")
for line in read("machine.log").splitlines():
    if line.strip():
        print(f"- {line.strip()}")
print()
print("| group | figure | value | unit | n | notes |")
print("|---|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(cell.replace("|", "/") for cell in r) + " |")
PY
echo "wrote $out/$LABEL.md" >&2
