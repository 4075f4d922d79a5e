<?php
// A network with the plugin activated for the whole network (harness.sh with QV_WP_MULTISITE=1):
// a site made before the activation, one made after it and one whose set-up went missing each
// have their own secret and link table, take the app's signed requests and record the links.
require __DIR__ . '/lib.php';

global $wpdb;
$host = $_SERVER['HTTP_HOST'];

/** The site's secret and whether its link table exists, read as that site. */
function site_setup( $blog_id ) {
	global $wpdb;
	switch_to_blog( $blog_id );
	$table  = $wpdb->prefix . 'qv_internal_links';
	$secret = (string) get_option( 'qv_webhook_secret', '' );
	$exists = $table === $wpdb->get_var( $wpdb->prepare( 'SHOW TABLES LIKE %s', $table ) );
	restore_current_blog();
	return array( $secret, $exists, $table );
}

/** A signed POST to a route of the site at `$path` ("/before/"), with that site's secret. */
function site_post( $path, $secret, $route, array $payload ) {
	$body = wp_json_encode( $payload );
	return http( 'POST', rtrim( $path, '/' ) . '/wp-json/quorvane/v1' . $route, $body, signed_headers( $body, null, $secret ) );
}

$before = get_site_by_path( $host, '/before/' );
$after  = add_network_site( '/after/', 'Made after the activation' );
$later  = add_network_site( '/later/', 'Set-up gone missing' );
check( $before && ! is_wp_error( $after ) && ! is_wp_error( $later ), 'the network has its sites', array( $after, $later ) );

// A site of a network on which an earlier version was activated: nothing of the plugin's.
switch_to_blog( $later );
$wpdb->query( 'DROP TABLE ' . $wpdb->prefix . 'qv_internal_links' ); // phpcs:ignore WordPress.DB
foreach ( array( 'qv_webhook_secret', 'qv_db_version', 'qv_max_internal_links' ) as $option ) {
	delete_option( $option );
}
restore_current_blog();
list( $missing_secret, $missing_table ) = site_setup( $later );
check( '' === $missing_secret && ! $missing_table, 'the third site starts without secret and table' );

group(
	'every site of the network has its own secret and link table',
	function () use ( $before, $after, $later ) {
		list( $main_secret ) = site_setup( get_main_site_id() );
		// The third site is set up by its first request.
		list( $status ) = http( 'GET', '/later/wp-json/quorvane/v1/health' );
		check( 200 === $status, 'the third site answers its health route', $status );
		$secrets = array( $main_secret );
		foreach ( array( 'before' => (int) $before->blog_id, 'after' => (int) $after, 'later' => (int) $later ) as $name => $id ) {
			fresh();
			list( $secret, $exists, $table ) = site_setup( $id );
			check( 1 === preg_match( '/^[A-Za-z0-9]{64}$/', $secret ) && ! in_array( $secret, $secrets, true ), "$name: a secret of its own", array( $secret, $secrets ) );
			check( $exists, "$name: its link table $table exists" );
			$secrets[] = $secret;
		}
	}
);

group(
	'a site of the network takes signed articles with its own secret and records its links',
	function () use ( $after, $later, $wpdb ) {
		foreach ( array( '/after/' => (int) $after, '/later/' => (int) $later ) as $path => $id ) {
			list( $secret, , $table ) = site_setup( $id );
			list( $status ) = site_post( $path, get_site_option( 'admin_email' ) . 'wrong', '/article', array( 'title' => 'x', 'content' => 'y' ) );
			check( 401 === $status, "$path: another secret is refused", $status );
			$ids = array();
			foreach ( array( 'pillar' => 'Tea guide', 'cluster' => 'Green tea' ) as $type => $title ) {
				list( $status, $answer ) = site_post(
					$path,
					$secret,
					'/article',
					array(
						'title' => $title, 'content' => '<p>About tea.</p>', 'status' => 'publish', 'cluster_name' => 'Tea', 'article_type' => $type, 'focus_keyword' => strtolower( $title ),
						'faq_items' => array( array( 'question' => 'Next?', 'answer' => 'Read the tea guide and green tea pages.' ) ),
					)
				);
				check( 201 === $status && true === $answer['success'], "$path: $type published", array( $status, $answer ) );
				$ids[] = (int) ( $answer['post_id'] ?? 0 );
			}
			check( 2 === ( $answer['internal_links_added'] ?? 0 ), "$path: the linker placed its links", $answer );
			switch_to_blog( $id );
			$rows = (int) $wpdb->get_var( "SELECT COUNT(*) FROM $table" ); // phpcs:ignore WordPress.DB
			$own  = get_post( $ids[0] );
			restore_current_blog();
			check( 2 === $rows, "$path: the links are recorded in the site's own table", $rows );
			check( $own && 'Tea guide' === $own->post_title, "$path: the post is the site's own" );
		}
	}
);

group(
	'deleting the plugin removes its table and options from every site of the network',
	function () use ( $before, $after, $later ) {
		define( 'WP_UNINSTALL_PLUGIN', 'quorvane/quorvane.php' );
		include WP_PLUGIN_DIR . '/quorvane/uninstall.php';
		foreach ( array( get_main_site_id(), (int) $before->blog_id, (int) $after, (int) $later ) as $id ) {
			fresh();
			list( $secret, $exists ) = site_setup( $id );
			check( '' === $secret && ! $exists, "site $id: no secret and no link table left", $secret );
		}
	}
);

finish();
