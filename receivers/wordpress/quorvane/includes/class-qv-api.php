<?php
/**
 * REST routes and the article intake shared by pushes and the hosted queue.
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}

/**
 * The plugin's REST interface.
 */
class QV_API {

	const NS = 'quorvane/v1';

	/**
	 * Registers every route.
	 */
	public static function register_routes() {
		$check = array( __CLASS__, 'verify_signature' );
		register_rest_route(
			self::NS,
			'/article',
			array(
				'methods'             => 'POST',
				'callback'            => array( __CLASS__, 'handle_article' ),
				'permission_callback' => $check,
			)
		);
		register_rest_route(
			self::NS,
			'/article/(?P<id>\d+)',
			array(
				'methods'             => 'PUT',
				'callback'            => array( __CLASS__, 'handle_article_update' ),
				'permission_callback' => $check,
			)
		);
		register_rest_route(
			self::NS,
			'/update-prices/(?P<id>\d+)',
			array(
				'methods'             => 'POST',
				'callback'            => array( __CLASS__, 'handle_price_update' ),
				'permission_callback' => $check,
			)
		);
		register_rest_route(
			self::NS,
			'/cluster/(?P<slug>[a-zA-Z0-9-]+)',
			array(
				'methods'             => 'GET',
				'callback'            => array( __CLASS__, 'handle_cluster' ),
				'permission_callback' => $check,
			)
		);
		register_rest_route(
			self::NS,
			'/queue-link',
			array(
				array(
					'methods'             => 'POST',
					'callback'            => array( 'QV_Queue', 'handle_link' ),
					'permission_callback' => $check,
				),
				array(
					'methods'             => 'DELETE',
					'callback'            => array( 'QV_Queue', 'handle_unlink' ),
					'permission_callback' => $check,
				),
			)
		);
		register_rest_route(
			self::NS,
			'/post/(?P<id>\d+)',
			array(
				'methods'             => 'GET',
				'callback'            => array( __CLASS__, 'handle_post' ),
				'permission_callback' => $check,
			)
		);
		register_rest_route(
			self::NS,
			'/health',
			array(
				'methods'             => 'GET',
				'callback'            => array( __CLASS__, 'handle_health' ),
				'permission_callback' => '__return_true',
			)
		);
	}

	/**
	 * How far a signed request's time stamp may lie from this site's clock, either way, in seconds.
	 */
	const SIGNATURE_WINDOW = 300;

	/**
	 * How long a received signature is kept to refuse it a second time, in seconds: longer than
	 * the whole window a time stamp is accepted in, so no replay outlives its record.
	 */
	const SEEN_KEEP = 600;

	/**
	 * Option-name prefix of the received signatures.
	 */
	const SEEN_PREFIX = 'qv_seen_sig_';

	/**
	 * Request check. A request carries X-Quorvane-Timestamp (Unix seconds), X-Quorvane-Nonce
	 * (16 to 64 letters, digits, "-" or "_", new for each request) and X-Quorvane-Signature, the
	 * HMAC-SHA256 of "{timestamp}.{nonce}.{body}" with the secret: the time stamp must lie within
	 * five minutes of this site's clock and the signature may be used once. The nonce keeps two
	 * requests with the same body in the same second apart.
	 * An X-Webhook-Signature (the HMAC of the body alone) that comes along must match as well,
	 * but never passes on its own. Nothing else passes: the secret itself, as a bearer token or
	 * in any header, is not accepted.
	 *
	 * Every refusal is this plugin's own answer (a code starting with "qv_"), so that the caller
	 * can tell it from WordPress's or a security plugin's refusal of the REST API, which never
	 * reaches this check.
	 *
	 * @param WP_REST_Request $request The request.
	 * @return true|WP_Error
	 */
	public static function verify_signature( $request ) {
		$secret = (string) get_option( 'qv_webhook_secret', '' );
		if ( '' === $secret ) {
			return new WP_Error(
				'qv_no_secret',
				'This site has no webhook secret yet; set one under Quorvane → Settings.',
				array( 'status' => 401 )
			);
		}
		return self::verify_timed_signature(
			$request->get_body(),
			$secret,
			(string) $request->get_header( 'X-Webhook-Signature' ),
			(string) $request->get_header( 'X-Quorvane-Signature' ),
			(string) $request->get_header( 'X-Quorvane-Timestamp' ),
			(string) $request->get_header( 'X-Quorvane-Nonce' )
		);
	}

	/**
	 * The refusal of a request that is not signed with this site's secret.
	 *
	 * @return WP_Error
	 */
	private static function bad_signature() {
		return new WP_Error(
			'qv_bad_signature',
			"The request is not signed with this site's webhook secret.",
			array( 'status' => 401 )
		);
	}

	/**
	 * The check of a signed request.
	 *
	 * @param string $body           Raw body.
	 * @param string $secret         The site's secret.
	 * @param string $body_signature X-Webhook-Signature, or "".
	 * @param string $signature      X-Quorvane-Signature, or "".
	 * @param string $timestamp      X-Quorvane-Timestamp, or "".
	 * @param string $nonce          X-Quorvane-Nonce, or "".
	 * @return true|WP_Error
	 */
	private static function verify_timed_signature( $body, $secret, $body_signature, $signature, $timestamp, $nonce ) {
		if ( '' !== $body_signature && ! hash_equals( hash_hmac( 'sha256', $body, $secret ), $body_signature ) ) {
			return self::bad_signature();
		}
		if ( 1 !== preg_match( '/^[0-9]{1,12}$/', $timestamp ) ) {
			return self::bad_signature();
		}
		$now = time();
		if ( abs( $now - (int) $timestamp ) > self::SIGNATURE_WINDOW ) {
			// The site's time goes along, so that the caller can say which clock is off and by
			// how much.
			return new WP_Error(
				'qv_stale_request',
				sprintf(
					"The request's time stamp is more than 5 minutes from this site's clock, which reads %s UTC; check the clocks of both computers.",
					gmdate( 'Y-m-d H:i:s', $now )
				),
				array(
					'status'    => 401,
					'site_time' => $now,
				)
			);
		}
		if ( 1 !== preg_match( '/^[A-Za-z0-9_-]{16,64}$/', $nonce ) || '' === $signature
			|| ! hash_equals( hash_hmac( 'sha256', $timestamp . '.' . $nonce . '.' . $body, $secret ), $signature ) ) {
			return self::bad_signature();
		}
		if ( ! self::record_signature( $signature, $now ) ) {
			return new WP_Error(
				'qv_replayed_request',
				'This request was already received once and is refused.',
				array( 'status' => 401 )
			);
		}
		return true;
	}

	/**
	 * Records a signature as received; false when it was received before. The insert is one
	 * statement on the options table's unique name, so of two identical requests at the same
	 * moment only one is recorded (add_option's insert would update the other's row instead).
	 * Records older than SEEN_KEEP seconds go first.
	 *
	 * @param string $signature The request's X-Quorvane-Signature (checked, so 64 hex digits).
	 * @param int    $now       This site's clock.
	 * @return bool
	 */
	private static function record_signature( $signature, $now ) {
		global $wpdb;
		$wpdb->query( $wpdb->prepare( "DELETE FROM {$wpdb->options} WHERE option_name LIKE %s AND CAST(option_value AS UNSIGNED) < %d", $wpdb->esc_like( self::SEEN_PREFIX ) . '%', $now - self::SEEN_KEEP ) ); // phpcs:ignore WordPress.DB
		$added = $wpdb->query( $wpdb->prepare( "INSERT IGNORE INTO {$wpdb->options} (option_name, option_value, autoload) VALUES (%s, %s, 'no')", self::SEEN_PREFIX . $signature, (string) $now ) ); // phpcs:ignore WordPress.DB
		return 1 === $added;
	}

	/**
	 * GET /health.
	 *
	 * @return WP_REST_Response
	 */
	public static function handle_health() {
		return new WP_REST_Response(
			array(
				'status'    => 'ok',
				'plugin'    => 'quorvane',
				'version'   => QV_VERSION,
				'wordpress' => get_bloginfo( 'version' ),
				'timezone'  => wp_timezone_string(),
				// This site's clock, Unix seconds: the signed routes take a request only within
				// five minutes of it.
				'time'      => time(),
			),
			200
		);
	}

	/**
	 * POST /article.
	 *
	 * @param WP_REST_Request $request The request.
	 * @return WP_REST_Response
	 */
	public static function handle_article( $request ) {
		$payload = $request->get_json_params();
		list( $code, $body ) = self::process_article( is_array( $payload ) ? $payload : array() );
		return new WP_REST_Response( $body, $code );
	}

	/**
	 * Turns one payload into a post, or updates the post that holds it.
	 *
	 * @param array  $payload   Decoded JSON object.
	 * @param string $queue_ref Hosted-queue reference, when the article came from the queue.
	 * @return array{0:int,1:array} Status code and answer body.
	 */
	public static function process_article( array $payload, $queue_ref = '' ) {
		foreach ( array( 'title', 'content' ) as $field ) {
			if ( empty( $payload[ $field ] ) ) {
				return array(
					400,
					array(
						'success' => false,
						'error'   => 'Missing required field: ' . $field,
					),
				);
			}
		}
		$data              = self::build_intake( $payload );
		$data['queue_ref'] = (string) $queue_ref;

		$handler  = new QV_Post_Handler();
		$existing = $handler->find_existing_post( $data );
		if ( $existing && self::holds_other_article( $existing, $data['brief_id'] ) ) {
			// Found by its slug or title, the post holds another article: its slug is not free,
			// and a post of the same title is left alone.
			if ( '' !== $data['slug'] && get_post_field( 'post_name', $existing ) === $data['slug'] ) {
				return array(
					409,
					array(
						'success'         => false,
						'code'            => 'slug_taken',
						'error'           => 'The slug "' . $data['slug'] . '" is held by another post of this site.',
						'slug'            => $data['slug'],
						'held_by_post_id' => (int) $existing,
					),
				);
			}
			$existing = 0;
		}
		if ( ! $existing ) {
			$trashed = $handler->find_trashed_post( $data );
			if ( $trashed ) {
				// The owner put the article's post in the trash: a silent new post would leave
				// links to the old one dead and give two posts of one text after a restore.
				// The app asks the owner and says what to do with it.
				$choice = isset( $payload['trashed_post'] ) && is_string( $payload['trashed_post'] ) ? $payload['trashed_post'] : '';
				if ( 'restore' === $choice ) {
					if ( ! wp_untrash_post( $trashed ) ) {
						return array(
							500,
							array(
								'success' => false,
								'error'   => 'Post ' . $trashed . ' could not be restored from the trash.',
							),
						);
					}
					$existing = $trashed;
				} elseif ( 'new' === $choice ) {
					// The trashed post no longer holds the article, so a later restore of it is
					// not taken for the article's post.
					delete_post_meta( $trashed, '_qv_brief_id' );
					delete_post_meta( $trashed, '_qv_queue_ref' );
				} else {
					return array(
						409,
						array(
							'success' => false,
							'code'    => 'post_in_trash',
							'error'   => 'Post ' . $trashed . ', which holds this article, is in the trash; it was not changed.',
							'post_id' => (int) $trashed,
						),
					);
				}
			}
		}
		$result = $existing ? $handler->update_existing_post( $existing, $data ) : $handler->create_post( $data );
		if ( is_wp_error( $result ) ) {
			return array(
				500,
				array(
					'success' => false,
					'error'   => $result->get_error_message(),
				),
			);
		}
		if ( '' !== $data['queue_ref'] && $result['post_id'] > 0 ) {
			update_post_meta( $result['post_id'], '_qv_queue_ref', $data['queue_ref'] );
		}
		if ( ! empty( $payload['brief_id'] ) ) {
			QV_Callback::notify_published( $result['post_id'], (int) $payload['brief_id'], (int) ( $payload['site_id'] ?? 0 ) );
		}
		$body = array_merge(
			array(
				'success' => true,
				'updated' => (bool) $existing,
			),
			$result
		);
		return array( $existing ? 200 : 201, $body );
	}

	/**
	 * Cleans a payload into the intake fields.
	 *
	 * @param array $p Payload.
	 * @return array
	 */
	public static function build_intake( array $p ) {
		$text = static function ( $key ) use ( $p ) {
			return isset( $p[ $key ] ) && is_scalar( $p[ $key ] ) ? sanitize_text_field( (string) $p[ $key ] ) : '';
		};
		$list = static function ( $key ) use ( $p ) {
			if ( ! isset( $p[ $key ] ) || ! is_array( $p[ $key ] ) ) {
				return array();
			}
			$out = array();
			foreach ( $p[ $key ] as $item ) {
				if ( is_scalar( $item ) ) {
					$out[] = sanitize_text_field( (string) $item );
				}
			}
			return $out;
		};
		list( $content, $inline ) = QV_Inline_Images::extract( (string) $p['content'] );

		$featured_url = $p['featured_image_url'] ?? ( $p['featured_image'] ?? '' );
		$featured_b64 = $p['featured_image_base64'] ?? '';
		$type         = $text( 'article_type' );

		return array(
			'title'                 => sanitize_text_field( (string) $p['title'] ),
			'content'               => wp_kses_post( $content ),
			'inline_images'         => $inline,
			'excerpt'               => $text( 'excerpt' ),
			'meta_title'            => $text( 'meta_title' ),
			'meta_description'      => $text( 'meta_description' ),
			'focus_keyword'         => $text( 'focus_keyword' ),
			'secondary_keywords'    => $list( 'secondary_keywords' ),
			'category'              => $text( 'category' ),
			'categories'            => $list( 'categories' ),
			'tags'                  => $list( 'tags' ),
			'cluster_name'          => $text( 'cluster_name' ),
			'cluster_slug'          => $text( 'cluster_slug' ),
			'article_type'          => '' === $type ? 'cluster' : $type,
			'featured_image_url'    => is_string( $featured_url ) ? esc_url_raw( $featured_url ) : '',
			'featured_image_base64' => is_string( $featured_b64 ) && 0 === strpos( $featured_b64, 'data:image/' ) ? $featured_b64 : '',
			'featured_image_alt'    => $text( 'featured_image_alt' ),
			'publish_date'          => $text( 'publish_date' ),
			'slug'                  => isset( $p['slug'] ) && is_scalar( $p['slug'] ) ? sanitize_title( (string) $p['slug'] ) : '',
			'brief_id'              => isset( $p['brief_id'] ) && is_scalar( $p['brief_id'] ) ? (int) $p['brief_id'] : 0,
			'site_id'               => isset( $p['site_id'] ) && is_scalar( $p['site_id'] ) ? (int) $p['site_id'] : 0,
			'faq_items'             => isset( $p['faq_items'] ) && is_array( $p['faq_items'] ) ? $p['faq_items'] : array(),
			'status'                => $text( 'status' ),
			'product_names'         => $list( 'product_names' ),
			'product_features'      => $p['product_features'] ?? array(),
			'affiliate_links'       => $p['affiliate_links'] ?? array(),
			'masterfeed_provider'   => $text( 'masterfeed_provider' ),
			'queue_ref'             => '',
		);
	}

	/**
	 * PUT /article/{id}: partial update.
	 *
	 * @param WP_REST_Request $request The request.
	 * @return WP_REST_Response
	 */
	public static function handle_article_update( $request ) {
		$post = get_post( (int) $request['id'] );
		if ( ! $post ) {
			return self::fail( 404, 'Post not found' );
		}
		$p = $request->get_json_params();
		$p = is_array( $p ) ? $p : array();
		$brief = isset( $p['brief_id'] ) && is_scalar( $p['brief_id'] ) ? (int) $p['brief_id'] : 0;
		if ( self::holds_other_article( $post->ID, $brief ) ) {
			return new WP_REST_Response(
				array(
					'success' => false,
					'code'    => 'post_of_other_article',
					'error'   => 'Post ' . $post->ID . ' holds another article; it was not changed.',
					'post_id' => $post->ID,
				),
				409
			);
		}

		$source                   = isset( $p['content'] ) && is_string( $p['content'] ) && '' !== $p['content'] ? $p['content'] : $post->post_content;
		list( $content, $inline ) = QV_Inline_Images::extract( $source );
		$text                     = static function ( $key, $default ) use ( $p ) {
			return isset( $p[ $key ] ) && is_scalar( $p[ $key ] ) && '' !== (string) $p[ $key ] ? sanitize_text_field( (string) $p[ $key ] ) : $default;
		};
		$secondary                = array();
		if ( isset( $p['secondary_keywords'] ) && is_array( $p['secondary_keywords'] ) ) {
			foreach ( $p['secondary_keywords'] as $k ) {
				if ( is_scalar( $k ) ) {
					$secondary[] = sanitize_text_field( (string) $k );
				}
			}
		}
		$data    = array(
			'title'              => $text( 'title', $post->post_title ),
			'content'            => wp_kses_post( $content ),
			'inline_images'      => $inline,
			'excerpt'            => $text( 'excerpt', $post->post_excerpt ),
			'meta_title'         => '',
			'meta_description'   => $text( 'meta_description', '' ),
			'focus_keyword'      => $text( 'focus_keyword', '' ),
			'secondary_keywords' => $secondary,
		);
		$handler = new QV_Post_Handler();
		$result  = $handler->update_post( $post->ID, $data );
		if ( is_wp_error( $result ) ) {
			return self::fail( 500, $result->get_error_message() );
		}
		if ( '' !== $data['focus_keyword'] ) {
			$handler->write_seo_meta( $post->ID, $data );
		}
		return new WP_REST_Response(
			array(
				'success' => true,
				'post_id' => $post->ID,
				'url'     => get_permalink( $post->ID ),
			),
			200
		);
	}

	/**
	 * GET /post/{id}: where a post the plugin made stands now, for an article that the hosted
	 * queue delivered (the queue passes on only the post's id).
	 *
	 * @param WP_REST_Request $request The request.
	 * @return WP_REST_Response
	 */
	public static function handle_post( $request ) {
		$post = get_post( (int) $request['id'] );
		if ( ! $post || ! in_array( $post->post_type, array( 'post', QV_Product::POST_TYPE ), true ) || '' === (string) get_post_meta( $post->ID, '_qv_brief_id', true ) ) {
			return self::fail( 404, 'Post not found' );
		}
		return new WP_REST_Response(
			array(
				'success'     => true,
				'post_id'     => (int) $post->ID,
				'post_status' => (string) $post->post_status,
				'url'         => get_permalink( $post ),
			),
			200
		);
	}

	/**
	 * POST /update-prices/{id}.
	 *
	 * @param WP_REST_Request $request The request.
	 * @return WP_REST_Response
	 */
	public static function handle_price_update( $request ) {
		$post = get_post( (int) $request['id'] );
		if ( ! $post ) {
			return self::fail( 404, 'Post not found' );
		}
		$p = $request->get_json_params();
		if ( ! is_array( $p ) || empty( $p['affiliate_links'] ) || ! is_array( $p['affiliate_links'] ) ) {
			return self::fail( 400, 'Missing required field: affiliate_links' );
		}
		$handler = new QV_Post_Handler();
		$result  = $handler->update_product_prices( $post->ID, $p['affiliate_links'] );
		if ( is_wp_error( $result ) ) {
			return self::fail( 500, $result->get_error_message() );
		}
		return new WP_REST_Response( array_merge( array( 'success' => true ), $result ), 200 );
	}

	/**
	 * GET /cluster/{slug}.
	 *
	 * @param WP_REST_Request $request The request.
	 * @return WP_REST_Response
	 */
	public static function handle_cluster( $request ) {
		$info = QV_Cluster::cluster_info( (string) $request['slug'] );
		if ( null === $info ) {
			return self::fail( 404, 'Cluster not found' );
		}
		return new WP_REST_Response(
			array(
				'success' => true,
				'cluster' => $info,
			),
			200
		);
	}

	/**
	 * Whether the post holds another article than the one with this brief number (both known).
	 *
	 * @param int $post_id  Post.
	 * @param int $brief_id Brief number of the article being sent; 0 when not sent.
	 * @return bool
	 */
	private static function holds_other_article( $post_id, $brief_id ) {
		if ( 0 === (int) $brief_id ) {
			return false;
		}
		$owner = (int) get_post_meta( $post_id, '_qv_brief_id', true );
		return 0 !== $owner && (int) $brief_id !== $owner;
	}

	/**
	 * A failure answer.
	 *
	 * @param int    $code    HTTP status.
	 * @param string $message One English sentence.
	 * @return WP_REST_Response
	 */
	public static function fail( $code, $message ) {
		return new WP_REST_Response(
			array(
				'success' => false,
				'error'   => $message,
			),
			$code
		);
	}
}
