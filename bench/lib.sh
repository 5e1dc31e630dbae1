# Shared pieces of the upload benchmarks: the build, certificates and an
# nginx on loopback that answers like a fast data service.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WITH_BENCH_TOOLS=1 "$root/scripts/install-deps.sh"
"$root/scripts/build.sh" >/dev/null
build=${BUILD_DIR:-$root/build}
work=$(mktemp -d /tmp/qdx-bench-XXXXXX)
"$root/scripts/make-test-certs.sh" "$work/certs"
nginx_pid=""
cleanup() { [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# start_nginx: sets $port. Upload answers {"message":"ok"} once it has read the
# whole body (a plain "return" would answer first, and the console rightly
# keeps a document the service acknowledged before it had it); the update
# check answers 4.0.0.0.
start_nginx() {
  mkdir -p "$work/nginx/logs"
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 20000))
    cat > "$work/nginx/nginx.conf" <<CONF
load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  client_max_body_size 512m;
  client_body_buffer_size 512m;   # bodies stay in memory: no temp files for the workers to write
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $work/certs/server.pem;
    ssl_certificate_key $work/certs/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    location = /datenservice/qdxapi/index.php {
      default_type application/json;
      echo_read_request_body;
      echo -n '{"message":"ok"}';
    }
    location = /services/oup-check.php {
      default_type text/plain;
      return 200 "4.0.0.0\r\n";
    }
  }
}
CONF
    nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>/dev/null &
    nginx_pid=$!
    for _ in $(seq 50); do
      curl -s --cacert "$work/certs/ca.pem" "https://127.0.0.1:$port/services/oup-check.php" >/dev/null && return 0
      sleep 0.05
    done
    kill "$nginx_pid" 2>/dev/null || true
  done
  echo "nginx did not start" >&2
  exit 1
}

# make_app DIR: an application folder pointing at the nginx, with the
# console of this build or $CONSOLE (another build's, for a comparison).
# Ruhezeit 0: the documents are copied right before each timed run, and a
# run would otherwise leave them for the next one as perhaps still written.
make_app() {
  mkdir -p "$1"
  cp "${CONSOLE:-$build/app/QDXAPIClientConsole}" "$1/QDXAPIClientConsole"
  "$build/bin/qdx-settings" --app-dir "$1" --bkey firma-4711 --host "127.0.0.1:$port" --ca-file "$work/certs/ca.pem" \
    --ruhezeit 0
}
