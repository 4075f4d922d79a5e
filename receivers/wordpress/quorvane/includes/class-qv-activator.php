<?php
/**
 * Activation and deactivation.
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}

/**
 * Creates the link table and the default options, and cleans up scheduled events.
 */
class QV_Activator {

	/**
	 * Runs when the plugin is activated; keeps whatever an earlier installation left.
	 */
	public static function activate() {
		QV_Cluster::register_taxonomy();
		QV_Product::register_post_type();
		QV_Product::register_taxonomy();

		self::create_table();
		update_option( 'qv_db_version', QV_VERSION );

		$defaults = array(
			'qv_webhook_secret'        => null,
			'qv_callback_url'          => '',
			'qv_callback_api_key'      => '',
			'qv_default_post_status'   => 'draft',
			'qv_default_author'        => '1',
			'qv_auto_internal_linking' => '1',
			'qv_max_internal_links'    => '3',
			'qv_link_to_pillar'        => '1',
			'qv_auto_categories'       => '1',
			'qv_auto_tags'             => '1',
		);
		foreach ( $defaults as $name => $value ) {
			if ( false !== get_option( $name, false ) ) {
				continue;
			}
			if ( null === $value ) {
				$value = self::random_secret();
			}
			add_option( $name, $value );
		}

		flush_rewrite_rules();
	}

	/**
	 * Runs when the plugin is deactivated: options, table and posts stay.
	 */
	public static function deactivate() {
		wp_clear_scheduled_hook( 'qv_retry_failed_callbacks' );
		wp_clear_scheduled_hook( 'qv_queue_pull' );
		flush_rewrite_rules();
	}

	/**
	 * Creates the internal-link table when it is missing.
	 */
	public static function create_table() {
		global $wpdb;
		require_once ABSPATH . 'wp-admin/includes/upgrade.php';
		$table   = $wpdb->prefix . 'qv_internal_links';
		$charset = $wpdb->get_charset_collate();
		$sql     = "CREATE TABLE {$table} (
  id bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  source_post_id bigint(20) unsigned NOT NULL,
  target_post_id bigint(20) unsigned NOT NULL,
  anchor_text varchar(255) NOT NULL,
  cluster_id bigint(20) unsigned NULL,
  created_at datetime NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY  (id),
  UNIQUE KEY source_target (source_post_id,target_post_id),
  KEY source_post_id (source_post_id),
  KEY target_post_id (target_post_id),
  KEY cluster_id (cluster_id)
) {$charset};";
		dbDelta( $sql );
	}

	/**
	 * 64 random letters and digits.
	 *
	 * @return string
	 */
	public static function random_secret() {
		$chars  = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
		$secret = '';
		for ( $i = 0; $i < 64; $i++ ) {
			$secret .= $chars[ random_int( 0, strlen( $chars ) - 1 ) ];
		}
		return $secret;
	}
}
