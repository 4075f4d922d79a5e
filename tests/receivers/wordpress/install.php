<?php
// Installs WordPress into the harness's database and activates the plugin.
define( 'WP_INSTALLING', true );
if ( getenv( 'QV_WP_MULTISITE' ) ) {
	$_SERVER['HTTP_HOST'] = parse_url( getenv( 'QV_WP_URL' ), PHP_URL_HOST ) . ':' . parse_url( getenv( 'QV_WP_URL' ), PHP_URL_PORT );
}
require getenv( 'QV_WP_DIR' ) . '/wp-load.php';
require_once ABSPATH . 'wp-admin/includes/upgrade.php';
require_once ABSPATH . 'wp-admin/includes/plugin.php';
global $wpdb;

$installed = wp_install( 'Quorvane Test Blog', 'admin', 'admin@example.com', true, '', 'admin-pass-123' );
if ( is_wp_error( $installed ) ) {
	fwrite( STDERR, $installed->get_error_message() . "\n" );
	exit( 1 );
}
if ( getenv( 'QV_WP_MULTISITE' ) ) {
	// A sub-directory network on the loopback port; the plugin is activated for the whole
	// network later, once a site of it exists (install_network.php).
	update_option( 'home', getenv( 'QV_WP_URL' ) );
	update_option( 'siteurl', getenv( 'QV_WP_URL' ) );
	update_option( 'permalink_structure', '/%postname%/' );
	// As wp-admin/network.php does: the network's tables get their names before they exist.
	foreach ( $wpdb->tables( 'ms_global' ) as $name => $prefixed ) {
		$wpdb->$name = $prefixed;
	}
	install_network();
	$made = populate_network( 1, (string) wp_parse_url( getenv( 'QV_WP_URL' ), PHP_URL_HOST ) . ':' . wp_parse_url( getenv( 'QV_WP_URL' ), PHP_URL_PORT ), 'admin@example.com', 'Quorvane Test Network', '/', false );
	if ( is_wp_error( $made ) ) {
		fwrite( STDERR, 'network: ' . $made->get_error_message() . "\n" );
		exit( 1 );
	}
	echo "network made\n";
	exit( 0 );
}
update_option( 'permalink_structure', '/%postname%/' );
update_option( 'timezone_string', 'Europe/Amsterdam' );
wp_insert_user(
	array(
		'user_login' => 'reader',
		'user_pass'  => 'reader-pass-123',
		'user_email' => 'reader@example.com',
		'role'       => 'subscriber',
	)
);
$result = activate_plugin( 'quorvane/quorvane.php' );
if ( is_wp_error( $result ) ) {
	fwrite( STDERR, 'activation: ' . $result->get_error_message() . "\n" );
	exit( 1 );
}
flush_rewrite_rules();
echo "installed\n";
