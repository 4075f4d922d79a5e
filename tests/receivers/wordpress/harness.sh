#!/usr/bin/env bash
# Runs one test command against a throw-away WordPress with the plugin active:
#
#   harness.sh COMMAND [ARGS...]
#
# MariaDB on a temporary data folder (own socket, no network), a copy of Debian's WordPress tree
# with a wp-config.php of its own, wp_install(), the plugin activated, and `php -S` on a free
# loopback port. The command sees QV_WP_URL, QV_WP_DIR, QV_WP_SECRET and QV_TMP. Everything
# started here is stopped and the folder removed at the end, also when a step fails.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
plugin="$repo/receivers/wordpress/quorvane"
tmp="$(mktemp -d /tmp/qv-wp.XXXXXX)"
db_pid=""
web_pid=""

cleanup() {
  local rc=$?
  if [ -n "$web_pid" ]; then kill "$web_pid" 2>/dev/null || true; wait "$web_pid" 2>/dev/null || true; fi
  if [ -n "$db_pid" ]; then kill "$db_pid" 2>/dev/null || true; wait "$db_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT INT TERM

free_port() {
  php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); $n = stream_socket_get_name($s, false); echo substr($n, strrpos($n, ":") + 1);'
}

# --- MariaDB ---------------------------------------------------------------------------------
sock="$tmp/mysql.sock"
user_arg=()
[ "$(id -u)" -eq 0 ] && user_arg=(--user=root)
# Its own temporary folder too: parallel harnesses would otherwise share /tmp's temp tables.
mkdir -p "$tmp/dbtmp"
mariadb-install-db --no-defaults --datadir="$tmp/db" --tmpdir="$tmp/dbtmp" "${user_arg[@]}" --auth-root-authentication-method=normal \
  --skip-test-db >"$tmp/db-install.log" 2>&1 || { cat "$tmp/db-install.log"; exit 1; }
mariadbd --no-defaults --datadir="$tmp/db" --tmpdir="$tmp/dbtmp" --socket="$sock" --skip-networking --pid-file="$tmp/db.pid" \
  --log-error="$tmp/db.err" "${user_arg[@]}" --innodb-buffer-pool-size=32M &
db_pid=$!
for _ in $(seq 1 100); do [ -S "$sock" ] && break; sleep 0.1; done
[ -S "$sock" ] || { echo "MariaDB did not start"; cat "$tmp/db.err"; exit 1; }
mariadb --no-defaults -S "$sock" -u root -e "CREATE DATABASE wp CHARACTER SET utf8mb4"

# --- WordPress -------------------------------------------------------------------------------
# A copy (hard links where possible): PHP resolves symlinks, so a linked tree would find
# Debian's own wp-config.php.
wp="$tmp/wp"
cp -al /usr/share/wordpress "$wp" 2>/dev/null || cp -a /usr/share/wordpress "$wp"
rm -f "$wp/wp-config.php" "$wp/.htaccess"
rm -rf "$wp/wp-content"
mkdir -p "$wp/wp-content/plugins" "$wp/wp-content/uploads" "$wp/wp-content/themes"
ln -s "$plugin" "$wp/wp-content/plugins/quorvane"

port="$(free_port)"
url="http://127.0.0.1:$port"
cat >"$wp/wp-config.php" <<PHP
<?php
define( 'DB_NAME', 'wp' );
define( 'DB_USER', 'root' );
define( 'DB_PASSWORD', '' );
define( 'DB_HOST', 'localhost:$sock' );
define( 'DB_CHARSET', 'utf8mb4' );
define( 'DB_COLLATE', '' );
define( 'WP_HOME', '$url' );
define( 'WP_SITEURL', '$url' );
define( 'WP_CONTENT_DIR', '$wp/wp-content' );
define( 'DISABLE_WP_CRON', true );
define( 'FS_METHOD', 'direct' );
define( 'WP_DEBUG', false );
define( 'AUTH_KEY', 'test-auth' ); define( 'SECURE_AUTH_KEY', 'test-sauth' );
define( 'LOGGED_IN_KEY', 'test-li' ); define( 'NONCE_KEY', 'test-nonce' );
define( 'AUTH_SALT', 'salt-a' ); define( 'SECURE_AUTH_SALT', 'salt-b' );
define( 'LOGGED_IN_SALT', 'salt-c' ); define( 'NONCE_SALT', 'salt-d' );
\$table_prefix = 'wp_';
if ( ! defined( 'ABSPATH' ) ) { define( 'ABSPATH', __DIR__ . '/' ); }
require_once ABSPATH . 'wp-settings.php';
PHP

cat >"$tmp/router.php" <<'PHP'
<?php
// Pretty permalinks under `php -S`: real files are served, everything else goes to WordPress.
$path = parse_url( $_SERVER['REQUEST_URI'], PHP_URL_PATH );
$file = $_SERVER['DOCUMENT_ROOT'] . $path;
if ( '/' !== $path && is_file( $file ) ) {
	if ( substr( $file, -4 ) === '.php' ) {
		chdir( dirname( $file ) );
		require $file;
		return true;
	}
	return false;
}
if ( is_dir( $file ) && is_file( rtrim( $file, '/' ) . '/index.php' ) ) {
	chdir( rtrim( $file, '/' ) );
	require rtrim( $file, '/' ) . '/index.php';
	return true;
}
chdir( $_SERVER['DOCUMENT_ROOT'] );
require $_SERVER['DOCUMENT_ROOT'] . '/index.php';
PHP

export QV_WP_URL="$url" QV_WP_DIR="$wp" QV_TMP="$tmp"
php "$here/install.php" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; exit 1; }

php -S "127.0.0.1:$port" -t "$wp" "$tmp/router.php" >"$tmp/web.log" 2>&1 &
web_pid=$!
for _ in $(seq 1 100); do
  curl -sf -o /dev/null "$url/wp-json/quorvane/v1/health" && break
  sleep 0.1
done
curl -sf -o /dev/null "$url/wp-json/quorvane/v1/health" || { echo "WordPress did not answer"; cat "$tmp/web.log"; exit 1; }

QV_WP_SECRET="$(php -r 'define("WP_USE_THEMES", false); require getenv("QV_WP_DIR") . "/wp-load.php"; echo get_option("qv_webhook_secret");')"
export QV_WP_SECRET

set +e
"$@"
rc=$?
set -e
if [ "$rc" -ne 0 ] && [ -s "$tmp/web.log" ]; then
  echo "--- end of the web server's log"; tail -n 30 "$tmp/web.log"
fi
exit "$rc"
