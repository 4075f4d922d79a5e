<?php
/**
 * Removes the plugin's own data when the owner deletes it. Posts, reviews, media and terms stay.
 *
 * @package Quorvane
 */

if ( ! defined( 'WP_UNINSTALL_PLUGIN' ) ) {
	exit;
}

/**
 * Removes the plugin's data of the current site.
 */
function qv_uninstall_site() {
	global $wpdb;

	$table = $wpdb->prefix . 'qv_internal_links';
	$wpdb->query( "DROP TABLE IF EXISTS {$table}" ); // phpcs:ignore WordPress.DB.PreparedSQL.InterpolatedNotPrepared

	$options = array(
		'qv_webhook_secret',
		'qv_callback_url',
		'qv_callback_api_key',
		'qv_default_post_status',
		'qv_default_author',
		'qv_auto_internal_linking',
		'qv_max_internal_links',
		'qv_link_to_pillar',
		'qv_auto_categories',
		'qv_auto_tags',
		'qv_content_language',
		'qv_convert_webp',
		'qv_plugin_version',
		'qv_db_version',
		'qv_queue_token',
		'qv_queue_url',
		'qv_queue_status',
	);
	foreach ( $options as $option ) {
		delete_option( $option );
	}

	wp_clear_scheduled_hook( 'qv_queue_pull' );
	wp_clear_scheduled_hook( 'qv_retry_failed_callbacks' );
	delete_transient( 'qv_queue_lock' );
	// The pull lock itself is a plain option row (see QV_Queue).
	delete_option( 'qv_queue_lock' );

	// The signatures of received requests, kept a few minutes to refuse a request sent again.
	$wpdb->query( $wpdb->prepare( "DELETE FROM {$wpdb->options} WHERE option_name LIKE %s", $wpdb->esc_like( 'qv_seen_sig_' ) . '%' ) );

	// "_" is a wildcard in LIKE: escape it so only keys that truly start with "_qv_" go.
	$like = $wpdb->esc_like( '_qv_' ) . '%';
	$wpdb->query( $wpdb->prepare( "DELETE FROM {$wpdb->postmeta} WHERE meta_key LIKE %s", $like ) );
	$wpdb->query( $wpdb->prepare( "DELETE FROM {$wpdb->termmeta} WHERE meta_key LIKE %s", $like ) );
}

// Every site of a network keeps its own table and options.
if ( is_multisite() ) {
	foreach ( get_sites(
		array(
			'fields' => 'ids',
			'number' => 0,
		)
	) as $qv_site_id ) {
		switch_to_blog( (int) $qv_site_id );
		qv_uninstall_site();
		restore_current_blog();
	}
} else {
	qv_uninstall_site();
}
