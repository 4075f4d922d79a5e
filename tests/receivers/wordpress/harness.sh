#!/usr/bin/env bash
# Runs one test command against a throw-away WordPress with the plugin active:
#
#   harness.sh COMMAND [ARGS...]
#
# MariaDB on a temporary data folder (own socket, no network), a copy of Debian's WordPress tree
# with a wp-config.php of its own, wp_install(), the plugin activated, and `php -S` on a free
# loopback port. The command sees QV_WP_URL, QV_WP_DIR, QV_WP_SECRET and QV_TMP. Everything
# started here is stopped and the folder removed at the end, also when a step fails.
#
# With QV_WP_FOLDER=blog WordPress lives in that folder of a host whose own root is a plain page,
# as https://wp.test/blog (QV_WP_HOST names another host): a test certificate authority made with
# openssl, and an HTTPS front (tls_front.mjs) on a free loopback port before `php -S`. The command
# then also sees QV_WP_CA (the authority's PEM file) and QV_WP_CONNECT_TO (the
# "HOST:443:127.0.0.1:PORT" entry that reaches the front).
#
# With QV_WP_MULTISITE=1 WordPress is a sub-directory network on the loopback port: the network is
# made after the install, a site "/before/" is added, and only then is the plugin activated for
# the whole network (install_network.php); the command makes later sites itself.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
plugin="$repo/receivers/wordpress/quorvane"
tmp="$(mktemp -d /tmp/qv-wp.XXXXXX)"
db_pid=""
web_pid=""
front_pid=""
folder="${QV_WP_FOLDER:-}"
folder="${folder#/}"
folder="${folder%/}"
host="${QV_WP_HOST:-wp.test}"
multisite="${QV_WP_MULTISITE:-}"

source "$here/../process_groups.sh"
cleanup() {
  local rc=$?
  for pid in "$front_pid" "$web_pid" "$db_pid"; do
    if [ -n "$pid" ]; then stop_group "$pid"; fi
  done
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT
# A stopped harness ends as stopped (its servers with it), not with the status of its last step.
trap "exit 143" INT TERM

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
setsid mariadbd --no-defaults --datadir="$tmp/db" --tmpdir="$tmp/dbtmp" --socket="$sock" --skip-networking --pid-file="$tmp/db.pid" \
  --log-error="$tmp/db.err" "${user_arg[@]}" --innodb-buffer-pool-size=32M &
db_pid=$!
for _ in $(seq 1 100); do [ -S "$sock" ] && break; sleep 0.1; done
[ -S "$sock" ] || { echo "MariaDB did not start"; cat "$tmp/db.err"; exit 1; }
mariadb --no-defaults -S "$sock" -u root -e "CREATE DATABASE wp CHARACTER SET utf8mb4"

# --- WordPress -------------------------------------------------------------------------------
# A copy (hard links where possible): PHP resolves symlinks, so a linked tree would find
# Debian's own wp-config.php.
docroot="$tmp/wp"
wp="$docroot"
if [ -n "$folder" ]; then
  docroot="$tmp/site"
  wp="$docroot/$folder"
  mkdir -p "$docroot"
  echo "<!doctype html><html><head><title>Our company</title></head><body><h1>Our company</h1><p>Our blog is at /$folder/.</p></body></html>" >"$docroot/index.html"
fi
cp -al /usr/share/wordpress "$wp" 2>/dev/null || cp -a /usr/share/wordpress "$wp"
rm -f "$wp/wp-config.php" "$wp/.htaccess"
rm -rf "$wp/wp-content"
mkdir -p "$wp/wp-content/plugins" "$wp/wp-content/uploads" "$wp/wp-content/themes"
ln -s "$plugin" "$wp/wp-content/plugins/quorvane"

port="$(free_port)"
url="http://127.0.0.1:$port"
proxy_https=""
if [ -n "$folder" ]; then
  url="https://$host/$folder"
  # Behind the HTTPS front every request is an HTTPS one, as WordPress documents for a proxy.
  proxy_https="if ( isset( \$_SERVER['HTTP_X_FORWARDED_PROTO'] ) && 'https' === \$_SERVER['HTTP_X_FORWARDED_PROTO'] ) { \$_SERVER['HTTPS'] = 'on'; }"
fi
# A network keeps each site's address in its own options: the constants would give every site the
# main site's. Its network constants come from a file that exists only once the network is made.
addresses="define( 'WP_HOME', '$url' ); define( 'WP_SITEURL', '$url' );"
if [ -n "$multisite" ]; then
  addresses="if ( file_exists( __DIR__ . '/wp-config-network.php' ) ) { require __DIR__ . '/wp-config-network.php'; }"
fi
cat >"$wp/wp-config.php" <<PHP
<?php
define( 'DB_NAME', 'wp' );
define( 'DB_USER', 'root' );
define( 'DB_PASSWORD', '' );
define( 'DB_HOST', 'localhost:$sock' );
define( 'DB_CHARSET', 'utf8mb4' );
define( 'DB_COLLATE', '' );
$addresses
define( 'WP_CONTENT_DIR', '$wp/wp-content' );
define( 'DISABLE_WP_CRON', true );
define( 'FS_METHOD', 'direct' );
define( 'WP_DEBUG', false );
$proxy_https
define( 'AUTH_KEY', 'test-auth' ); define( 'SECURE_AUTH_KEY', 'test-sauth' );
define( 'LOGGED_IN_KEY', 'test-li' ); define( 'NONCE_KEY', 'test-nonce' );
define( 'AUTH_SALT', 'salt-a' ); define( 'SECURE_AUTH_SALT', 'salt-b' );
define( 'LOGGED_IN_SALT', 'salt-c' ); define( 'NONCE_SALT', 'salt-d' );
\$table_prefix = 'wp_';
if ( ! defined( 'ABSPATH' ) ) { define( 'ABSPATH', __DIR__ . '/' ); }
require_once ABSPATH . 'wp-settings.php';
PHP

cat >"$tmp/router.php" <<PHP
<?php
\$folder = '${folder:+/$folder}';
PHP
cat >>"$tmp/router.php" <<'PHP'
// Pretty permalinks under `php -S`: real files are served, everything else goes to WordPress
// (in its folder, if it has one; outside it the host's own files).
$path = parse_url( $_SERVER['REQUEST_URI'], PHP_URL_PATH );
$file = $_SERVER['DOCUMENT_ROOT'] . $path;
$home = $_SERVER['DOCUMENT_ROOT'] . $folder;
if ( '' !== $folder && $path !== $folder && 0 !== strpos( $path, $folder . '/' ) ) {
	if ( is_file( $file ) || is_file( rtrim( $file, '/' ) . '/index.html' ) ) {
		return false;
	}
	http_response_code( 404 );
	echo 'Not found';
	return true;
}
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
chdir( $home );
require $home . '/index.php';
PHP

export QV_WP_URL="$url" QV_WP_DIR="$wp" QV_TMP="$tmp" QV_WP_MULTISITE="$multisite"
php "$here/install.php" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; exit 1; }
if [ -n "$multisite" ]; then
  cat >"$wp/wp-config-network.php" <<PHP
<?php
define( 'MULTISITE', true );
define( 'SUBDOMAIN_INSTALL', false );
define( 'DOMAIN_CURRENT_SITE', '127.0.0.1:$port' );
define( 'PATH_CURRENT_SITE', '/' );
define( 'SITE_ID_CURRENT_SITE', 1 );
define( 'BLOG_ID_CURRENT_SITE', 1 );
PHP
  php "$here/install_network.php" >>"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; exit 1; }
  cat "$tmp/install.log"
fi

setsid php -S "127.0.0.1:$port" -t "$docroot" "$tmp/router.php" >"$tmp/web.log" 2>&1 &
web_pid=$!
curl_site=(curl -sf -o /dev/null)
if [ -n "$folder" ]; then
  # The test certificate authority and the host's certificate, as tests/e2e/onboarding.mjs makes them.
  tls="$tmp/tls"
  mkdir -p "$tls"
  newkey=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  printf 'subjectAltName=DNS:%s\n' "$host" >"$tls/site.ext"
  { openssl req -x509 "${newkey[@]}" -keyout "$tls/ca.key" -out "$tls/ca.pem" -days 2 -subj "/CN=Quorvane WordPress test CA" &&
    openssl req "${newkey[@]}" -keyout "$tls/site.key" -out "$tls/site.csr" -subj "/CN=$host" &&
    openssl x509 -req -in "$tls/site.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -out "$tls/site.pem" \
      -days 2 -extfile "$tls/site.ext"; } >"$tls/openssl.log" 2>&1 || { cat "$tls/openssl.log"; exit 1; }
  setsid node "$here/tls_front.mjs" "$tls/site.key" "$tls/site.pem" "$port" "$tls/port" >"$tmp/front.log" 2>&1 &
  front_pid=$!
  for _ in $(seq 1 100); do [ -s "$tls/port" ] && break; sleep 0.1; done
  [ -s "$tls/port" ] || { echo "The HTTPS front did not start"; cat "$tmp/front.log"; exit 1; }
  QV_WP_CA="$tls/ca.pem"
  QV_WP_CONNECT_TO="$host:443:127.0.0.1:$(cat "$tls/port")"
  export QV_WP_CA QV_WP_CONNECT_TO
  curl_site+=(--cacert "$QV_WP_CA" --connect-to "$QV_WP_CONNECT_TO")
fi
for _ in $(seq 1 100); do
  "${curl_site[@]}" "$url/wp-json/quorvane/v1/health" && break
  sleep 0.1
done
"${curl_site[@]}" "$url/wp-json/quorvane/v1/health" || { echo "WordPress did not answer"; cat "$tmp/web.log"; exit 1; }

QV_WP_SECRET="$(php -r 'define("WP_USE_THEMES", false); if (getenv("QV_WP_MULTISITE")) { $_SERVER["HTTP_HOST"] = parse_url(getenv("QV_WP_URL"), PHP_URL_HOST) . ":" . parse_url(getenv("QV_WP_URL"), PHP_URL_PORT); $_SERVER["REQUEST_URI"] = "/"; } require getenv("QV_WP_DIR") . "/wp-load.php"; echo get_option("qv_webhook_secret");')"
export QV_WP_SECRET

set +e
"$@"
rc=$?
set -e
if [ "$rc" -ne 0 ] && [ -s "$tmp/web.log" ]; then
  echo "--- end of the web server's log"; tail -n 30 "$tmp/web.log"
fi
exit "$rc"
