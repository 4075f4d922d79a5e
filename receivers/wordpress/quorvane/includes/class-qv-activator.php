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
	 * Runs when the plugin is activated; keeps whatever an earlier installation left. WordPress
	 * runs the hook only for the current site, also on a network activation: then every site of
	 * the network is set up here, and sites made later by `set_up_new_site`.
	 *
	 * @param bool $network_wide Whether the plugin was activated for the whole network.
	 */
	public static function activate( $network_wide = false ) {
		QV_Cluster::register_taxonomy();
		QV_Product::register_post_type();
		QV_Product::register_taxonomy();

		if ( is_multisite() && $network_wide ) {
			self::for_each_site( array( __CLASS__, 'set_up_site' ) );
		} else {
			self::set_up_site();
		}
		flush_rewrite_rules();
	}

	/**
	 * The link table and the default options of the current site, each only when missing.
	 */
	public static function set_up_site() {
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
	}

	/**
	 * A site added to a network on which the plugin is active network-wide gets its table and
	 * options at once (`wp_initialize_site`, after WordPress made the site's own tables).
	 *
	 * @param WP_Site $site The new site.
	 */
	public static function set_up_new_site( $site ) {
		if ( ! function_exists( 'is_plugin_active_for_network' ) ) {
			require_once ABSPATH . 'wp-admin/includes/plugin.php';
		}
		if ( ! is_plugin_active_for_network( QV_PLUGIN_BASENAME ) ) {
			return;
		}
		switch_to_blog( (int) $site->blog_id );
		self::set_up_site();
		restore_current_blog();
	}

	/**
	 * A site the plugin runs on whose set-up is missing or from another version (a site of a
	 * network that was activated before this version, an update of the files) is set up on its
	 * first request; a site already set up costs one option read.
	 */
	public static function set_up_if_missing() {
		if ( get_option( 'qv_db_version', '' ) !== QV_VERSION ) {
			self::set_up_site();
		}
	}

	/**
	 * Runs `$work` with every site of the network as the current site.
	 *
	 * @param callable $work Work for one site.
	 */
	private static function for_each_site( callable $work ) {
		foreach ( get_sites(
			array(
				'fields' => 'ids',
				'number' => 0,
			)
		) as $site_id ) {
			switch_to_blog( (int) $site_id );
			$work();
			restore_current_blog();
		}
	}

	/**
	 * Runs when the plugin is deactivated: options, table and posts stay; on a network
	 * deactivation every site's events go.
	 *
	 * @param bool $network_wide Whether the plugin was deactivated for the whole network.
	 */
	public static function deactivate( $network_wide = false ) {
		$clear = static function () {
			wp_clear_scheduled_hook( 'qv_retry_failed_callbacks' );
			wp_clear_scheduled_hook( 'qv_queue_pull' );
		};
		if ( is_multisite() && $network_wide ) {
			self::for_each_site( $clear );
		} else {
			$clear();
		}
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
