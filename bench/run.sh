#!/usr/bin/env bash
# Measures the preview server against nginx on loopback, in the same run:
#   (a) GET of a 1 KiB file, 64 connections
#   (b) one 256 MiB file over 1 and over 8 connections
#   (c) a 50,000-byte range of a 64 KiB file, 64 connections
#   (d) the listing of a 1000-entry folder, 64 connections
# each with throughput, server CPU per request and p50/p99 latency; then the
# preview server's resident memory while 64 slow and then 64 stalled clients
# read the 256 MiB file, and its peak resident memory. Run by hand:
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
  io.write(string.format("RESULT %d %d %d %d,%d,%d,%d,%d %d %d\n", summary.requests, summary.bytes, summary.duration,
                         e.connect, e.read, e.write, e.status, e.timeout,
                         latency:percentile(50), latency:percentile(99)))
end
LUA

# Context switches of every thread of a process, a proxy for thread hops.
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {s += $2} END {print s + 0}'
}

# CPU time (utime + stime, in clock ticks) of the given processes. A
# process's own stat counts all of its threads, those that have ended too
# (a pool thread that retires takes its time along in task/*/stat).
cpu_ticks() {
  local total=0 p
  for p in "$@"; do
    total=$((total + $(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' /proc/"$p"/stat)))
  done
  echo "$total"
}

# The processes of each side: the preview server; nginx's master and workers.
side_pids() {
  if [[ $1 == preview ]]; then
    echo "$server_pid"
  else
    local master
    master=$(cat "$tmp/nginx/nginx.pid")
    echo "$master" $(ps -o pid= --ppid "$master")
  fi
}

# measure PORT THREADS CONNECTIONS PATH [HEADER]: prints "requests bytes
# microseconds errors p50 p99", the errors as connect,read,write,status,timeout,
# the latencies in microseconds
measure() {
  local port=$1 threads=$2 conns=$3 path=$4 header=${5:-}
  local args=(-t "$threads" -c "$conns" -d "$duration" --latency -s "$tmp/report.lua")
  [[ -n "$header" ]] && args+=(-H "$header")
  wrk "${args[@]}" "http://127.0.0.1:$port$path" | awk '/^RESULT/ {print $2, $3, $4, $5, $6, $7}'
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
      pids=$(side_pids "$side")
      # shellcheck disable=SC2086
      cpu_before=$(cpu_ticks $pids)
      case $name in
        a) out=$(measure "$port" 8 64 /small.bin) ;;
        b1) out=$(measure "$port" 1 1 /large.bin) ;;
        b8) out=$(measure "$port" 8 8 /large.bin) ;;
        c) out=$(measure "$port" 8 64 /mid.bin "$range") ;;
        d) out=$(measure "$port" 8 64 /list/) ;;
      esac
      # shellcheck disable=SC2086
      cpu=$(( $(cpu_ticks $pids) - cpu_before ))
      echo "$name $side $out $(( $(switches "$server_pid") - before )) $cpu" >>"$results"
      # Let the connections of this run close before the next one opens its own.
      sleep 1
    done
  done
  echo "round $round of $rounds done" >&2
done

# Slow and stalled clients of the large file: 64 that read 64 KiB every
# 100 ms, then 64 that read nothing, each for a bounded time; the server's
# resident memory is sampled meanwhile.
python3 - "$server_port" "$server_pid" >"$tmp/slow.txt" <<'PY'
import socket, sys, time
port, pid = int(sys.argv[1]), sys.argv[2]
def rss_kib():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0
request = f"GET /large.bin HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
for kind in ("slow", "stalled"):
    clients = []
    for _ in range(64):
        c = socket.create_connection(("127.0.0.1", port), timeout=5)
        c.sendall(request)
        c.setblocking(False)
        clients.append(c)
    peak, received, end = 0, 0, time.monotonic() + 8
    while time.monotonic() < end:
        if kind == "slow":
            for c in clients:
                try:
                    received += len(c.recv(65536))
                except BlockingIOError:
                    pass
        peak = max(peak, rss_kib())
        time.sleep(0.1)
    print(kind, peak, received)
    for c in clients:
        c.close()
    time.sleep(1)
PY

peak_kib=$(awk '/VmHWM/ {print $2}' /proc/"$server_pid"/status)

# End of input: the preview server stops its preview and exits.
exec 4>&-
server_status=0
wait "$server_pid" || server_status=$?
server_pid=""

python3 - "$results" "$peak_kib" "$server_status" "$tmp/slow.txt" "$(getconf CLK_TCK)" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
tick = 1e6 / int(sys.argv[5])
# key, label, unit, throughput target, CPU-per-request target (ratios to nginx)
scenarios = [
    ("a", "(a) 1 KiB file, 64 conns", "req", 1.0, 1.0),
    ("b1", "(b) 256 MiB file, 1 conn", "MiB", 1.0, None),
    ("b8", "(b) 256 MiB file, 8 conns", "MiB", 0.9, None),
    ("c", "(c) 50,000-byte range, 64 conns", "req", 1.0, 1.0),
    ("d", "(d) 1000-entry listing, 64 conns", "req", 3.0, None),
]
def rate(row, unit):
    requests, nbytes, micros = int(row[2]), int(row[3]), int(row[4])
    return requests / (micros / 1e6) if unit == "req" else nbytes / 2**20 / (micros / 1e6)
def cpu_per_request(row):
    return int(row[9]) * tick / max(int(row[2]), 1)
med = statistics.median
def verdict(ok):
    return "ok" if ok else "BELOW"
print(f"\n{'scenario':<34} {'nginx':>10} {'preview':>10} {'ratio':>6} {'target':>7}       "
      f"{'CPU/req µs n/p':>15} {'ratio':>6}       {'p50 ms n/p':>13} {'p99 ms n/p':>13}   rounds (throughput ratio)")
for key, label, unit, target, cpu_target in scenarios:
    n = [r for r in rows if r[0] == key and r[1] == "nginx"]
    p = [r for r in rows if r[0] == key and r[1] == "preview"]
    nv, pv = med(rate(r, unit) for r in n), med(rate(r, unit) for r in p)
    ratio = pv / nv
    nc, pc = med(cpu_per_request(r) for r in n), med(cpu_per_request(r) for r in p)
    cpu_ratio = pc / nc if nc else float("inf")
    cpu_note = f"<= {cpu_target} {verdict(cpu_ratio <= cpu_target)}" if cpu_target else ""
    lat = lambda side, i: med(int(r[i]) for r in side) / 1000
    per_round = " ".join(f"{rate(b, unit) / rate(a, unit):.2f}" for a, b in zip(n, p))
    def errors(side):
        kinds = ("connect", "read", "write", "status", "timeout")
        total = [sum(int(r[5].split(",")[i]) for r in side) for i in range(5)]
        return ", ".join(f"{k} {v}" for k, v in zip(kinds, total) if v) or "none"
    has_errors = any(r[5] != "0,0,0,0,0" for r in n + p)
    note = f"  errors: preview {errors(p)}; nginx {errors(n)}" if has_errors else ""
    u = "req/s" if unit == "req" else "MiB/s"
    print(f"{label:<34} {nv:>10.1f} {pv:>10.1f} {ratio:>6.2f} {'>= ' + str(target):>7} {verdict(ratio >= target):>5}"
          f" {nc:>7.1f}/{pc:<7.1f} {cpu_ratio:>6.2f} {cpu_note:>11}"
          f" {lat(n, 6):>6.2f}/{lat(p, 6):<6.2f} {lat(n, 7):>6.2f}/{lat(p, 7):<6.2f}   {per_round}{note}  [{u}]")
b1 = [r for r in rows if r[0] == "b1" and r[1] == "preview"]
per_mib = med(int(r[8]) / (int(r[3]) / 2**20) for r in b1)
for line in open(sys.argv[4]):
    kind, kib, received = line.split()
    print(f"\nRSS of the preview server with 64 {kind} readers of the 256 MiB file: {int(kib) / 1024:.1f} MiB"
          f" (target <= 32 MiB; {int(received) / 2**20:.0f} MiB read)", end="")
peak = max([int(sys.argv[2])] + [int(line.split()[1]) for line in open(sys.argv[4])])
print(f"\n\npeak RSS of the preview server (VmHWM and the samples above): {peak / 1024:.1f} MiB (target <= 30 MiB)")
print(f"preview server context switches per MiB sent, (b) over 1 connection: {per_mib:.2f}")
print(f"preview server exit status after the end of its input: {sys.argv[3]}")
PY
