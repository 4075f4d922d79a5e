<?php
// Installs WordPress into the harness's database and activates the plugin.
define( 'WP_INSTALLING', true );
require getenv( 'QV_WP_DIR' ) . '/wp-load.php';
require_once ABSPATH . 'wp-admin/includes/upgrade.php';
require_once ABSPATH . 'wp-admin/includes/plugin.php';

$installed = wp_install( 'Quorvane Test Blog', 'admin', 'admin@example.com', true, '', 'admin-pass-123' );
if ( is_wp_error( $installed ) ) {
	fwrite( STDERR, $installed->get_error_message() . "\n" );
	exit( 1 );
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
