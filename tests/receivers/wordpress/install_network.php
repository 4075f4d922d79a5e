<?php
// The second half of a network's install (harness.sh with QV_WP_MULTISITE=1): WordPress runs as a
// network now; a site is added, then the plugin is activated for the whole network.
require __DIR__ . '/lib.php';
require_once ABSPATH . 'wp-admin/includes/plugin.php';

$before = add_network_site( '/before/', 'Made before the activation' );
if ( is_wp_error( $before ) ) {
	fwrite( STDERR, 'site: ' . $before->get_error_message() . "\n" );
	exit( 1 );
}
$result = activate_plugin( 'quorvane/quorvane.php', '', true );
if ( is_wp_error( $result ) ) {
	fwrite( STDERR, 'network activation: ' . $result->get_error_message() . "\n" );
	exit( 1 );
}
echo "network activated\n";
