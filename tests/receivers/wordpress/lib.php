<?php
// Shared helpers of the plugin tests: checks, requests to the test site, WordPress in-process.

define( 'WP_USE_THEMES', false );
if ( getenv( 'QV_WP_MULTISITE' ) ) {
	// A network finds its site by the request's host, also in a command-line run: the main site.
	$_SERVER['HTTP_HOST']   = parse_url( getenv( 'QV_WP_URL' ), PHP_URL_HOST ) . ':' . parse_url( getenv( 'QV_WP_URL' ), PHP_URL_PORT );
	$_SERVER['REQUEST_URI'] = '/';
	$_SERVER['REMOTE_ADDR'] = '127.0.0.1';
}
require getenv( 'QV_WP_DIR' ) . '/wp-load.php';

$GLOBALS['qv_failures'] = 0;
$GLOBALS['qv_checks']   = 0;

/** Records one check; a failed one prints what was seen. */
function check( $ok, $what, $seen = null ) {
	++$GLOBALS['qv_checks'];
	if ( ! $ok ) {
		++$GLOBALS['qv_failures'];
		echo "FAIL: $what" . ( null === $seen ? '' : ' — saw ' . ( is_string( $seen ) ? $seen : json_encode( $seen, JSON_UNESCAPED_SLASHES ) ) ) . "\n";
	}
}

/** Runs one group of checks; an exception counts as a failure of the group. */
function group( $name, callable $body ) {
	$before = $GLOBALS['qv_failures'];
	$start  = microtime( true );
	try {
		$body();
	} catch ( Throwable $e ) {
		++$GLOBALS['qv_failures'];
		echo "FAIL: $name threw " . get_class( $e ) . ': ' . $e->getMessage() . ' at ' . $e->getFile() . ':' . $e->getLine() . "\n";
	}
	printf( "%s %s (%.1f s)\n", $GLOBALS['qv_failures'] === $before ? 'ok  ' : 'FAIL', $name, microtime( true ) - $start );
}

function finish() {
	printf( "%d checks, %d failed\n", $GLOBALS['qv_checks'], $GLOBALS['qv_failures'] );
	exit( $GLOBALS['qv_failures'] ? 1 : 0 );
}

/**
 * One HTTP request to the test site. Returns [status, decoded JSON or raw text].
 */
function http( $method, $path, $body = null, array $headers = array(), $cookies = null, $follow = false ) {
	$ch = curl_init( getenv( 'QV_WP_URL' ) . $path );
	if ( $follow ) {
		curl_setopt( $ch, CURLOPT_FOLLOWLOCATION, true );
		curl_setopt( $ch, CURLOPT_MAXREDIRS, 5 );
	}
	curl_setopt( $ch, CURLOPT_CUSTOMREQUEST, $method );
	curl_setopt( $ch, CURLOPT_RETURNTRANSFER, true );
	curl_setopt( $ch, CURLOPT_TIMEOUT, 60 );
	// A WordPress in a folder of an HTTPS host: the harness's front and certificate authority.
	if ( getenv( 'QV_WP_CONNECT_TO' ) ) {
		curl_setopt( $ch, CURLOPT_CONNECT_TO, array( getenv( 'QV_WP_CONNECT_TO' ) ) );
		curl_setopt( $ch, CURLOPT_CAINFO, getenv( 'QV_WP_CA' ) );
	}
	if ( null !== $body ) {
		curl_setopt( $ch, CURLOPT_POSTFIELDS, $body );
		$headers[] = 'Content-Type: application/json';
	}
	if ( $cookies ) {
		curl_setopt( $ch, CURLOPT_COOKIEFILE, $cookies );
		curl_setopt( $ch, CURLOPT_COOKIEJAR, $cookies );
	}
	curl_setopt( $ch, CURLOPT_HTTPHEADER, $headers );
	$text   = curl_exec( $ch );
	$status = curl_getinfo( $ch, CURLINFO_RESPONSE_CODE );
	curl_close( $ch );
	$json = json_decode( (string) $text, true );
	return array( $status, null === $json ? (string) $text : $json );
}

/**
 * The headers the app signs a body with: the body's own signature, the send time, a new nonce
 * and the signature over "{time}.{nonce}.{body}".
 */
function signed_headers( $body, $time = null, $secret = null, $nonce = null ) {
	$secret = null === $secret ? getenv( 'QV_WP_SECRET' ) : $secret;
	$time   = (string) ( null === $time ? time() : $time );
	$nonce  = null === $nonce ? bin2hex( random_bytes( 16 ) ) : $nonce;
	return array(
		'X-Webhook-Signature: ' . hash_hmac( 'sha256', $body, $secret ),
		'X-Quorvane-Timestamp: ' . $time,
		'X-Quorvane-Signature: ' . hash_hmac( 'sha256', $time . '.' . $nonce . '.' . $body, $secret ),
		'X-Quorvane-Nonce: ' . $nonce,
	);
}

/**
 * A signed POST of a payload to a plugin route; with $plain through index.php, as a site without
 * a permalink structure answers its routes.
 */
function signed_post( $route, array $payload, $plain = false ) {
	$body = json_encode( $payload );
	return http( 'POST', ( $plain ? '/index.php?rest_route=/quorvane/v1' : '/wp-json/quorvane/v1' ) . $route, $body, signed_headers( $body ) );
}

/**
 * Adds a site at `$path` ("/before/") to the harness's network; its id, or a WordPress error.
 * wp_insert_site drops the ":" of the loopback port from the domain, which the site then gets back.
 */
function add_network_site( $path, $title ) {
	global $wpdb;
	$id = wp_insert_site(
		array(
			'domain'  => $_SERVER['HTTP_HOST'],
			'path'    => $path,
			'title'   => $title,
			'user_id' => 1,
		)
	);
	if ( is_wp_error( $id ) ) {
		return $id;
	}
	$wpdb->update( $wpdb->blogs, array( 'domain' => $_SERVER['HTTP_HOST'] ), array( 'blog_id' => $id ) );
	clean_blog_cache( $id );
	switch_to_blog( $id );
	update_option( 'home', getenv( 'QV_WP_URL' ) . rtrim( $path, '/' ) );
	update_option( 'siteurl', getenv( 'QV_WP_URL' ) . rtrim( $path, '/' ) );
	restore_current_blog();
	return (int) $id;
}

/** A signed GET of a plugin route. */
function signed_get( $route ) {
	return http( 'GET', '/wp-json/quorvane/v1' . $route, null, signed_headers( '' ) );
}

/** A GET of a full address of the test site, following no redirect unless asked: [status, body]. */
function fetch_url( $url, $follow = false ) {
	$path = substr( $url, strlen( getenv( 'QV_WP_URL' ) ) );
	return http( 'GET', '' === $path ? '/' : $path, null, array(), null, $follow );
}

/** Drops WordPress's in-process caches so rows written by the web server are read fresh. */
function fresh() {
	wp_cache_flush();
}

/**
 * A theme of a few lines, so that public pages show the post as WordPress renders it; the body's
 * classes name the page's post ("postid-N") on a single post's page.
 */
function qv_plain_theme() {
	$theme = WP_CONTENT_DIR . '/themes/qv-plain';
	wp_mkdir_p( $theme );
	file_put_contents( "$theme/style.css", "/*\nTheme Name: QV Plain\n*/\n" );
	file_put_contents( "$theme/index.php", "<!doctype html><html><head><?php wp_head(); ?></head><body <?php body_class(); ?>><?php while ( have_posts() ) { the_post(); the_title( '<h1>', '</h1>' ); the_content(); } wp_footer(); ?></body></html>\n" );
	switch_theme( 'qv-plain' );
	flush_rewrite_rules();
	return get_stylesheet();
}

/** A small JPEG as a data URI. */
function jpeg_data_uri( $w = 40, $h = 30, $rgb = array( 200, 40, 40 ) ) {
	$im = imagecreatetruecolor( $w, $h );
	imagefilledrectangle( $im, 0, 0, $w, $h, imagecolorallocate( $im, $rgb[0], $rgb[1], $rgb[2] ) );
	imagestring( $im, 2, 2, 2, 'qv', imagecolorallocate( $im, 255, 255, 255 ) );
	ob_start();
	imagejpeg( $im, null, 90 );
	return 'data:image/jpeg;base64,' . base64_encode( ob_get_clean() );
}

/**
 * Starts `php -S` with the shell command's tail (`$server`, after the address) on a free loopback
 * port, with `$env` before it; returns [port, process] once the port answers.
 */
function start_php_server( $env, $server ) {
	$s    = stream_socket_server( 'tcp://127.0.0.1:0' );
	$name = stream_socket_get_name( $s, false );
	fclose( $s );
	$port = (int) substr( $name, strrpos( $name, ':' ) + 1 );
	$proc = proc_open( $env . ' exec php -S 127.0.0.1:' . $port . ' ' . $server . ' > /dev/null 2>&1', array(), $pipes );
	for ( $i = 0; $i < 100; $i++ ) {
		$c = @fsockopen( '127.0.0.1', $port );
		if ( $c ) {
			fclose( $c );
			break;
		}
		usleep( 50000 );
	}
	return array( $port, $proc );
}

/** Starts the fake queue service; returns [base URL, state file, pid]. Stopped by stop_fake(). */
function start_fake( array $state ) {
	$file = getenv( 'QV_TMP' ) . '/fake-state-' . uniqid() . '.json';
	file_put_contents( $file, json_encode( $state + array( 'requests' => array(), 'batches' => array() ) ) );
	list( $port, $proc ) = start_php_server( 'QV_FAKE_STATE=' . escapeshellarg( $file ), escapeshellarg( __DIR__ . '/fake_queue.php' ) );
	$fake = array( 'url' => 'http://127.0.0.1:' . $port, 'file' => $file, 'proc' => $proc );
	// Also stopped when the test dies half-way, so no server outlives it.
	register_shutdown_function( 'stop_fake', $fake );
	return $fake;
}

/**
 * A second web server on the test site that answers four requests at once (the harness's own
 * answers one at a time); stopped by stop_parallel_site(). Only for a site in the host's root.
 */
function start_parallel_site() {
	list( $port, $proc ) = start_php_server( 'PHP_CLI_SERVER_WORKERS=4', '-t ' . escapeshellarg( getenv( 'QV_WP_DIR' ) ) . ' ' . escapeshellarg( getenv( 'QV_TMP' ) . '/router.php' ) );
	$site = array( 'url' => 'http://127.0.0.1:' . $port, 'proc' => $proc );
	register_shutdown_function( 'stop_parallel_site', $site );
	return $site;
}

/** Stops start_parallel_site()'s server: its workers outlive their parent, so they go first. */
function stop_parallel_site( $site ) {
	if ( ! is_resource( $site['proc'] ) || ! proc_get_status( $site['proc'] )['running'] ) {
		return;
	}
	$pid = (int) proc_get_status( $site['proc'] )['pid'];
	foreach ( preg_split( '/\s+/', trim( (string) shell_exec( 'pgrep -P ' . $pid ) ) ) as $child ) {
		if ( ctype_digit( $child ) ) {
			posix_kill( (int) $child, 15 );
		}
	}
	stop_fake( $site );
}

function fake_state( $fake ) {
	return json_decode( file_get_contents( $fake['file'] ), true );
}

function set_fake_state( $fake, array $changes ) {
	file_put_contents( $fake['file'], json_encode( array_merge( fake_state( $fake ), $changes ) ) );
}

function stop_fake( $fake ) {
	if ( is_resource( $fake['proc'] ) && proc_get_status( $fake['proc'] )['running'] ) {
		proc_terminate( $fake['proc'] );
		proc_close( $fake['proc'] );
	}
}
