#!/usr/bin/env bash
# Requests per second of our HTTP server against nginx on loopback, one
# request per connection, both driven by the same wrk command. Builds nothing:
# it expects $BUILD_DIR/bench/http_server_bench (default BUILD_DIR=build).
#   BUILD_DIR=build-http DURATION=10 ROUNDS=3 bench/http_vs_nginx.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
duration=${DURATION:-10}
rounds=${ROUNDS:-3}
server_bin="$build_dir/bench/http_server_bench"
nginx_bin=${NGINX:-/usr/sbin/nginx}

for tool in "$server_bin" "$nginx_bin" "$(command -v wrk || true)" "$(command -v python3 || true)"; do
  if [ -z "$tool" ] || [ ! -x "$tool" ]; then
    echo "missing: ${tool:-wrk or python3} (build http_server_bench; apt-get install nginx-light wrk)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
ours_pid=""
nginx_pid=""
cleanup() {
  [ -n "$ours_pid" ] && kill "$ours_pid" 2>/dev/null && wait "$ours_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

wait_for_port() {
  for _ in $(seq 100); do
    if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $1), 0.2).close()" 2>/dev/null; then
      return 0
    fi
    sleep 0.05
  done
  echo "nothing listens on 127.0.0.1:$1" >&2
  return 1
}

ours_port=$(free_port)
nginx_port=$(free_port)
while [ "$nginx_port" = "$ours_port" ]; do nginx_port=$(free_port); done

# The same small page for both.
mkdir -p "$work/www" "$work/tmp"
printf '<p>hello</p>\n' > "$work/www/index.html"
chmod -R a+rX "$work"
user_line=""
if [ "$(id -u)" = 0 ]; then user_line="user $(id -un) $(id -gn);"; fi
cat > "$work/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon off;
master_process on;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location / { index index.html; }
  }
}
CONF

"$server_bin" "$ours_port" > "$work/ours.log" 2>&1 &
ours_pid=$!
"$nginx_bin" -p "$work" -e "$work/error.log" -c "$work/nginx.conf" &
nginx_pid=$!
wait_for_port "$ours_port"
wait_for_port "$nginx_port"

# Prints requests per second; complains on stderr about errors wrk saw.
measure() {
  local name=$1 port=$2 out rate
  # Eight connections: our server holds no more from one address, and wrk has
  # only 127.0.0.1 to speak from.
  out=$(wrk -t2 -c8 -d"${duration}s" -H "Connection: close" "http://127.0.0.1:$port/")
  rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
    echo "$name: $(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr -s ' ')" >&2
  fi
  echo "$rate"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

ours_rates=()
nginx_rates=()
for round in $(seq "$rounds"); do
  o=$(measure vellora "$ours_port")
  n=$(measure nginx "$nginx_port")
  ours_rates+=("$o")
  nginx_rates+=("$n")
  printf 'round %d: vellora %s req/s, nginx %s req/s\n' "$round" "$o" "$n"
done
ours_median=$(printf '%s\n' "${ours_rates[@]}" | median)
nginx_median=$(printf '%s\n' "${nginx_rates[@]}" | median)
ratio=$(awk -v a="$ours_median" -v b="$nginx_median" 'BEGIN {printf "%.3f", (b > 0) ? a / b : 0}')
printf 'median: vellora %s req/s, nginx %s req/s, ratio %s (goal >= 0.8)\n' "$ours_median" "$nginx_median" "$ratio"
