#!/usr/bin/env bash
# Measures the preview server against nginx on loopback, in the same run:
#   (a) GET of a 1 KiB file, 64 connections
#   (b) one 256 MiB file over 1 and over 8 connections
#   (c) a 50,000-byte range of a 64 KiB file, 64 connections
#   (d) the listing of a 1000-entry folder, 64 connections
# and the preview server's peak resident memory. Run by hand:
#   bash bench/run.sh        (DURATION=5s per run, ROUNDS=3 by default)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
duration=${DURATION:-5s}
rounds=${ROUNDS:-3}
build="$here/build/bench"

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export PATH="$PATH:/usr/sbin:/sbin"

# Tools: nginx, wrk and curl from the distribution, if missing.
missing=()
for tool in nginx wrk curl; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The preview server, optimised.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target serve_folder >/dev/null

tmp=$(mktemp -d)
server_pid=""
nginx_conf=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  [[ -n "$nginx_conf" ]] && nginx -p "$tmp/nginx" -c "$nginx_conf" -e "$tmp/nginx/error.log" -s stop 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# The fixture. nginx's workers may run as another user: everything is readable.
chmod 755 "$tmp"
www="$tmp/www"
mkdir -p "$www/list" "$tmp/nginx/logs"
head -c 1024 /dev/urandom >"$www/small.bin"
head -c 65536 /dev/urandom >"$www/mid.bin"
head -c $((256 << 20)) /dev/urandom >"$www/large.bin"
for i in $(seq -w 1 1000); do printf 'entry %s\n' "$i" >"$www/list/file-$i.txt"; done
chmod -R a+rX "$www"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# nginx: 4 workers, sendfile, autoindex for the listing, its own prefix.
nginx_port=$(free_port)
nginx_conf="$tmp/nginx/nginx.conf"
cat >"$nginx_conf" <<CONF
worker_processes 4;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  types { application/octet-stream bin; text/plain txt; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $www;
    location /list/ { autoindex on; }
  }
}
CONF
nginx -p "$tmp/nginx" -c "$nginx_conf" -e "$tmp/nginx/error.log"

# The preview server; it runs until its standard input ends.
mkfifo "$tmp/control"
"$build/bench/serve_folder" "$www" local <"$tmp/control" >"$tmp/preview.json" &
server_pid=$!
exec 4>"$tmp/control"
for _ in $(seq 100); do [[ -s "$tmp/preview.json" ]] && break; sleep 0.05; done
server_port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$tmp/preview.json")

# wrk reports exact counts through this script.
cat >"$tmp/report.lua" <<'LUA'
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("RESULT %d %d %d %d,%d,%d,%d,%d\n", summary.requests, summary.bytes, summary.duration,
                         e.connect, e.read, e.write, e.status, e.timeout))
end
LUA

# Context switches of every thread of a process, a proxy for thread hops.
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {s += $2} END {print s + 0}'
}

# measure PORT THREADS CONNECTIONS PATH [HEADER]: prints "requests bytes
# microseconds errors", the errors as connect,read,write,status,timeout
measure() {
  local port=$1 threads=$2 conns=$3 path=$4 header=${5:-}
  local args=(-t "$threads" -c "$conns" -d "$duration" -s "$tmp/report.lua")
  [[ -n "$header" ]] && args+=(-H "$header")
  wrk "${args[@]}" "http://127.0.0.1:$port$path" | awk '/^RESULT/ {print $2, $3, $4, $5}'
}

# Warm the page cache and both servers.
for port in "$nginx_port" "$server_port"; do
  curl -s -o /dev/null "http://127.0.0.1:$port/large.bin"
  curl -s -o /dev/null "http://127.0.0.1:$port/list/"
done

# Rounds alternate the two servers, so that noise from the rest of the
# machine falls on both; the report takes the median of the rounds.
range="Range: bytes=1000-50999"
results="$tmp/results.txt"
: >"$results"
for round in $(seq "$rounds"); do
  for name in a b1 b8 c d; do
    for side in nginx preview; do
      port=$nginx_port
      [[ $side == preview ]] && port=$server_port
      before=$(switches "$server_pid")
      case $name in
        a) out=$(measure "$port" 8 64 /small.bin) ;;
        b1) out=$(measure "$port" 1 1 /large.bin) ;;
        b8) out=$(measure "$port" 8 8 /large.bin) ;;
        c) out=$(measure "$port" 8 64 /mid.bin "$range") ;;
        d) out=$(measure "$port" 8 64 /list/) ;;
      esac
      echo "$name $side $out $(( $(switches "$server_pid") - before ))" >>"$results"
      # Let the connections of this run close before the next one opens its own.
      sleep 1
    done
  done
  echo "round $round of $rounds done" >&2
done

peak_kib=$(awk '/VmHWM/ {print $2}' /proc/"$server_pid"/status)

# End of input: the preview server stops its preview and exits.
exec 4>&-
server_status=0
wait "$server_pid" || server_status=$?
server_pid=""

python3 - "$results" "$peak_kib" "$server_status" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
scenarios = [
    ("a", "(a) 1 KiB file, 64 conns", "req", 0.8),
    ("b1", "(b) 256 MiB file, 1 conn", "MiB", 1.0),
    ("b8", "(b) 256 MiB file, 8 conns", "MiB", 0.5),
    ("c", "(c) 50,000-byte range, 64 conns", "req", 0.8),
    ("d", "(d) 1000-entry listing, 64 conns", "req", 2.0),
]
def rate(row, unit):
    requests, nbytes, micros = int(row[2]), int(row[3]), int(row[4])
    return requests / (micros / 1e6) if unit == "req" else nbytes / 2**20 / (micros / 1e6)
print(f"\n{'scenario':<34} {'nginx':>12} {'preview':>12} {'ratio':>7} {'target':>8}   rounds (preview/nginx)")
for key, label, unit, target in scenarios:
    n = [r for r in rows if r[0] == key and r[1] == "nginx"]
    p = [r for r in rows if r[0] == key and r[1] == "preview"]
    nv = statistics.median(rate(r, unit) for r in n)
    pv = statistics.median(rate(r, unit) for r in p)
    per_round = " ".join(f"{rate(b, unit) / rate(a, unit):.2f}" for a, b in zip(n, p))
    ratio = pv / nv
    def errors(side):
        kinds = ("connect", "read", "write", "status", "timeout")
        total = [sum(int(r[5].split(",")[i]) for r in side) for i in range(5)]
        return ", ".join(f"{k} {v}" for k, v in zip(kinds, total) if v) or "none"
    has_errors = any(r[5] != "0,0,0,0,0" for r in n + p)
    note = f"  errors: preview {errors(p)}; nginx {errors(n)}" if has_errors else ""
    u = "req/s" if unit == "req" else "MiB/s"
    print(f"{label:<34} {nv:>12.1f} {pv:>12.1f} {ratio:>7.2f} {'>= ' + str(target):>8} {'ok' if ratio >= target else 'BELOW':>5}  {per_round}{note}  [{u}]")
b1 = [r for r in rows if r[0] == "b1" and r[1] == "preview"]
per_mib = statistics.median(int(r[6]) / (int(r[3]) / 2**20) for r in b1)
print(f"\npeak RSS of the preview server (VmHWM): {int(sys.argv[2]) / 1024:.1f} MiB (target <= 30 MiB)")
print(f"preview server context switches per MiB sent, (b) over 1 connection: {per_mib:.2f}")
print(f"preview server exit status after the end of its input: {sys.argv[3]}")
PY
