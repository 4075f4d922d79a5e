<?php
/**
 * Tells an outside workflow that an article is published.
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}

/**
 * Published callbacks and their hourly retry.
 */
class QV_Callback {

	/**
	 * Sends the callback for a stored post.
	 *
	 * @param int $post_id  Post.
	 * @param int $brief_id Brief id.
	 * @param int $site_id  Site id.
	 * @return bool Whether the receiver answered 2xx.
	 */
	public static function notify_published( $post_id, $brief_id, $site_id = 0 ) {
		$url  = (string) get_option( 'qv_callback_url', '' );
		$key  = (string) get_option( 'qv_callback_api_key', '' );
		$post = get_post( $post_id );
		if ( '' === $url || '' === $key || ! $post ) {
			return false;
		}
		$cluster = QV_Cluster::get_post_cluster( $post_id );
		$body    = wp_json_encode(
			array(
				'brief_id'          => (int) $brief_id,
				'site_id'           => (int) $site_id,
				'wordpress_post_id' => (int) $post_id,
				'url'               => get_permalink( $post_id ),
				'status'            => 'published',
				'title'             => $post->post_title,
				'slug'              => $post->post_name,
				'published_at'      => $post->post_date,
				'cluster'           => $cluster ? array(
					'name' => $cluster->name,
					'slug' => $cluster->slug,
				) : null,
			)
		);
		// The request carries a bearer key: it follows no redirect at all.
		$response = wp_remote_post(
			$url,
			array(
				'timeout'     => 15,
				'redirection' => 0,
				'headers'     => array(
					'Content-Type'        => 'application/json',
					'Authorization'       => 'Bearer ' . $key,
					'X-Webhook-Signature' => hash_hmac( 'sha256', $body, (string) get_option( 'qv_webhook_secret', '' ) ),
					'X-WordPress-Post-ID' => (string) $post_id,
				),
				'body'        => $body,
			)
		);
		if ( is_wp_error( $response ) ) {
			error_log( '[Quorvane] Callback failed: ' . $response->get_error_message() ); // phpcs:ignore WordPress.PHP.DevelopmentFunctions
			update_post_meta( $post_id, '_qv_callback_error', $response->get_error_message() );
			update_post_meta( $post_id, '_qv_callback_status', 'failed' );
			return false;
		}
		$code = (int) wp_remote_retrieve_response_code( $response );
		if ( $code >= 200 && $code <= 299 ) {
			update_post_meta( $post_id, '_qv_callback_status', 'success' );
			update_post_meta( $post_id, '_qv_callback_at', current_time( 'mysql' ) );
			return true;
		}
		$answer = (string) wp_remote_retrieve_body( $response );
		// The log line carries no more of the receiver's answer than its start.
		error_log( '[Quorvane] Callback returned HTTP ' . $code . ': ' . mb_substr( $answer, 0, 300 ) ); // phpcs:ignore WordPress.PHP.DevelopmentFunctions
		update_post_meta( $post_id, '_qv_callback_error', wp_slash( 'HTTP ' . $code . ': ' . $answer ) );
		update_post_meta( $post_id, '_qv_callback_status', 'failed' );
		return false;
	}

	/**
	 * Hourly: retries up to 10 failed callbacks, three times each at most.
	 */
	public static function retry_failed() {
		$ids = get_posts(
			array(
				'post_type'      => array( 'post', 'qv_product_review' ),
				'post_status'    => 'any',
				'posts_per_page' => 10,
				'fields'         => 'ids',
				'meta_key'       => '_qv_callback_status', // phpcs:ignore WordPress.DB.SlowDBQuery
				'meta_value'     => 'failed', // phpcs:ignore WordPress.DB.SlowDBQuery
			)
		);
		foreach ( $ids as $id ) {
			$retries = (int) get_post_meta( $id, '_qv_callback_retries', true );
			if ( $retries >= 3 ) {
				update_post_meta( $id, '_qv_callback_status', 'permanently_failed' );
				continue;
			}
			$ok = self::notify_published( $id, (int) get_post_meta( $id, '_qv_brief_id', true ), (int) get_post_meta( $id, '_qv_site_id', true ) );
			update_post_meta( $id, '_qv_callback_retries', $retries + 1 );
			if ( $ok ) {
				error_log( '[Quorvane] Callback retry succeeded for post ' . $id . ' (attempt ' . ( $retries + 1 ) . ')' ); // phpcs:ignore WordPress.PHP.DevelopmentFunctions
			}
		}
	}
}
