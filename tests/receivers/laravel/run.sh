#!/usr/bin/env bash
# The framework package in a real application made from Debian's framework: the secret check,
# pictures and the program's publish (the C++ binary as $1), queue pulling against a fake queue
# service, and the internal linker. Every server started here is stopped on exit.
set -euo pipefail
binary="$1"
here="$(cd "$(dirname "$0")" && pwd)"
package="$(cd "$here/../../../receivers/laravel" && pwd)"
work="$(mktemp -d)"
source "$here/../process_groups.sh"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do stop_group "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" INT TERM

free_port() { php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo explode(":", stream_socket_get_name($s, false))[1];'; }
serve() { # serve <docroot> <port> [router]: php -S in the background, waits until it answers
  # Four workers, so that requests sent at the same moment meet in the package at once.
  PHP_CLI_SERVER_WORKERS=4 setsid php -S "127.0.0.1:$2" -t "$1" ${3:-} >"$work/server-$2.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do curl -s -o /dev/null "http://127.0.0.1:$2/" && return 0; sleep 0.1; done
  echo "server on $2 did not start" >&2; return 1
}
stop_last() { stop_group "${pids[-1]}"; unset 'pids[-1]'; }

# No secret configured: every route answers 503.
port=$(free_port); base="http://127.0.0.1:$port"
mkdir "$work/nosecret"
QUORVANE_INGEST_SECRET= "$here/make_app.sh" "$work/nosecret" "$package" "$base"
serve "$work/nosecret/public" "$port" "$work/nosecret/public/index.php"
php "$here/http_checks.php" "$work/nosecret" "$base" ""
stop_last

secret="site-secret-$(date +%s)"
port=$(free_port); base="http://127.0.0.1:$port"
mkdir "$work/site"
QUORVANE_INGEST_SECRET="$secret" "$here/make_app.sh" "$work/site" "$package" "$base"
serve "$work/site/public" "$port" "$work/site/public/index.php"
php "$here/http_checks.php" "$work/site" "$base" "$secret"
php "$here/post_checks.php" "$work/site" "$base" "$secret"

# The existing post the marker's topic finds, then the program publishes twice.
php -r 'require $argv[1]; $r = signed("POST", $argv[2], $argv[3], (string) json_encode(["title" => "The Shoes Guide 2025", "body" => "<p>All about shoes.</p>", "handle" => "shoes-guide-2025"])); exit($r["status"] === 201 ? 0 : 1);' \
  "$here/lib.php" "$base/quorvane/ingest" "$secret"
node "$here/publish.mjs" "$binary" "$base/quorvane/ingest" "$secret"
php "$here/publish_checks.php" "$work/site"

if [ -f "$here/queue_checks.php" ]; then
  qport=$(free_port)
  export QV_FAKE_QUEUE_STATE="$work/fake-queue.json"
  echo '{}' > "$QV_FAKE_QUEUE_STATE"
  QV_FAKE_QUEUE_STATE="$QV_FAKE_QUEUE_STATE" serve "$here" "$qport" "$here/fake_queue.php"
  php "$here/queue_checks.php" "$work/site" "$base" "$secret" "http://127.0.0.1:$qport/api/v1/queue"
fi
if [ -f "$here/linker_checks.php" ]; then
  php "$here/linker_checks.php" "$work/site"
fi
# A host application with a blog of its own at /blog/{slug}.
oport=$(free_port); obase="http://127.0.0.1:$oport"
mkdir "$work/own-blog"
QUORVANE_INGEST_SECRET="$secret" "$here/make_app.sh" "$work/own-blog" "$package" "$obase" "$here/own_blog"
serve "$work/own-blog/public" "$oport" "$work/own-blog/public/index.php"
node "$here/own_blog.mjs" "$binary" "$obase" "$secret" "$work/own-blog"
stop_last

# Last, as it makes the site's tables anew: re-sends after a restored or moved site.
node "$here/publish.mjs" "$binary" "$base/quorvane/ingest" "$secret" reset "$work/site"
