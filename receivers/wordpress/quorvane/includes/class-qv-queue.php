<?php
/**
 * Pulling due scheduled articles from the hosted delivery queue.
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}

/**
 * The site's side of the hosted queue.
 */
class QV_Queue {

	const BATCH       = 5;
	const MAX_BATCHES = 4;
	const BUDGET      = 90;
	const INTERVAL    = 600;
	const LOCK        = 'qv_queue_lock';
	// A run stops asking for batches after 90 s, but the items of a batch can take longer
	// (pictures: four 30 s tries each), so the lock is also renewed after every item.
	const LOCK_TTL = 1800;
	// The hosted service has no address built in: the app hands it over when it links the site.
	const DEFAULT_BASE_URL = '';

	/**
	 * The owner string of the lock this request holds.
	 *
	 * @var string
	 */
	private static $lock_owner = '';

	/**
	 * Registers the schedule, the pull handler, the schedule check and the admin action.
	 */
	public static function init() {
		add_filter( 'cron_schedules', array( __CLASS__, 'add_schedule' ) ); // phpcs:ignore WordPress.WP.CronInterval
		add_action( 'qv_queue_pull', array( __CLASS__, 'pull_now' ) );
		add_action( 'init', array( __CLASS__, 'check_schedule' ) );
		add_action( 'admin_post_qv_queue_check_now', array( __CLASS__, 'handle_check_now' ) );
	}

	/**
	 * The ten-minute schedule.
	 *
	 * @param array $schedules Schedules.
	 * @return array
	 */
	public static function add_schedule( $schedules ) {
		$schedules['qv_ten_minutes'] = array(
			'interval' => self::INTERVAL,
			'display'  => __( 'Every 10 minutes (Quorvane queue)', 'quorvane' ),
		);
		return $schedules;
	}

	/**
	 * The stored token when it is valid, else "".
	 *
	 * @param mixed $token Token.
	 * @return string
	 */
	public static function clean_token( $token ) {
		$token = is_string( $token ) ? trim( $token ) : '';
		return preg_match( '/^[A-Za-z0-9._~+\/=-]{16,512}$/', $token ) ? $token : '';
	}

	/**
	 * A queue address: https, or http on a local host; "" when unacceptable.
	 *
	 * @param string $url Address.
	 * @return string
	 */
	public static function clean_url( $url ) {
		$url   = esc_url_raw( trim( (string) $url ) );
		$parts = wp_parse_url( $url );
		if ( empty( $parts['scheme'] ) || empty( $parts['host'] ) ) {
			return '';
		}
		$scheme = strtolower( $parts['scheme'] );
		$local  = in_array( strtolower( $parts['host'] ), array( 'localhost', '127.0.0.1', '::1', '[::1]' ), true );
		if ( 'https' !== $scheme && ! ( 'http' === $scheme && $local ) ) {
			return '';
		}
		return rtrim( $url, '/' );
	}

	/**
	 * Whether the site holds a valid token.
	 *
	 * @return bool
	 */
	public static function is_linked() {
		return '' !== self::clean_token( get_option( 'qv_queue_token', '' ) );
	}

	/**
	 * Keeps the scheduled event in step with the link.
	 */
	public static function check_schedule() {
		$next = wp_next_scheduled( 'qv_queue_pull' );
		if ( self::is_linked() && ! $next ) {
			wp_schedule_event( time() + 60, 'qv_ten_minutes', 'qv_queue_pull' );
		} elseif ( ! self::is_linked() && $next ) {
			wp_clear_scheduled_hook( 'qv_queue_pull' );
		}
	}

	/**
	 * POST /queue-link.
	 *
	 * @param WP_REST_Request $request Request.
	 * @return WP_REST_Response
	 */
	public static function handle_link( $request ) {
		$p     = $request->get_json_params();
		$p     = is_array( $p ) ? $p : array();
		$token = self::clean_token( $p['site_token'] ?? '' );
		if ( '' === $token ) {
			return QV_API::fail( 400, 'Missing or invalid site_token' );
		}
		$url = '';
		if ( isset( $p['queue_url'] ) && is_string( $p['queue_url'] ) && '' !== trim( $p['queue_url'] ) ) {
			$url = self::clean_url( $p['queue_url'] );
			if ( '' === $url ) {
				return QV_API::fail( 400, 'Invalid queue_url (https required)' );
			}
		}
		self::set_option( 'qv_queue_token', $token );
		if ( '' !== $url ) {
			self::set_option( 'qv_queue_url', $url );
		} else {
			delete_option( 'qv_queue_url' );
		}
		delete_option( 'qv_queue_status' );
		self::check_schedule();
		return new WP_REST_Response(
			array(
				'success' => true,
				'linked'  => true,
			),
			200
		);
	}

	/**
	 * DELETE /queue-link.
	 *
	 * @return WP_REST_Response
	 */
	public static function handle_unlink() {
		delete_option( 'qv_queue_token' );
		delete_option( 'qv_queue_url' );
		delete_option( 'qv_queue_status' );
		wp_clear_scheduled_hook( 'qv_queue_pull' );
		return new WP_REST_Response(
			array(
				'success' => true,
				'linked'  => false,
			),
			200
		);
	}

	/**
	 * Stores an option without autoload.
	 *
	 * @param string $name  Name.
	 * @param mixed  $value Value.
	 */
	private static function set_option( $name, $value ) {
		if ( false === get_option( $name, false ) ) {
			add_option( $name, $value, '', 'no' );
		} else {
			update_option( $name, $value, false );
		}
	}

	/**
	 * The queue's base address.
	 *
	 * @return string
	 */
	public static function base_url() {
		$base   = self::DEFAULT_BASE_URL;
		$stored = (string) get_option( 'qv_queue_url', '' );
		if ( '' !== $stored ) {
			$base = $stored;
		}
		if ( defined( 'QV_QUEUE_BASE_URL' ) && is_string( QV_QUEUE_BASE_URL ) && '' !== QV_QUEUE_BASE_URL ) {
			$base = QV_QUEUE_BASE_URL;
		}
		return rtrim( (string) apply_filters( 'qv_queue_base_url', $base ), '/' );
	}

	/**
	 * Takes the pull lock: one row insert that fails when the row exists, so two requests can
	 * never both win. A lock left by a run that died is taken over once it has expired.
	 *
	 * @return bool
	 */
	public static function acquire_lock() {
		global $wpdb;
		$owner = wp_generate_password( 20, false ) . '|' . ( time() + self::LOCK_TTL );
		for ( $attempt = 0; $attempt < 2; $attempt++ ) {
			$inserted = $wpdb->query( $wpdb->prepare( "INSERT IGNORE INTO {$wpdb->options} (option_name, option_value, autoload) VALUES (%s, %s, 'no')", self::LOCK, $owner ) ); // phpcs:ignore WordPress.DB
			wp_cache_delete( self::LOCK, 'options' );
			wp_cache_delete( 'notoptions', 'options' );
			if ( 1 === (int) $inserted ) {
				self::$lock_owner = $owner;
				return true;
			}
			$held    = (string) $wpdb->get_var( $wpdb->prepare( "SELECT option_value FROM {$wpdb->options} WHERE option_name = %s", self::LOCK ) ); // phpcs:ignore WordPress.DB
			$expires = (int) substr( strrchr( $held, '|' ), 1 );
			if ( '' !== $held && $expires > time() ) {
				return false;
			}
			// Expired: remove exactly that stale row (another request may be doing the same).
			$wpdb->query( $wpdb->prepare( "DELETE FROM {$wpdb->options} WHERE option_name = %s AND option_value = %s", self::LOCK, $held ) ); // phpcs:ignore WordPress.DB
		}
		return false;
	}

	/**
	 * Pushes the lock's expiry further while the run is still busy.
	 */
	private static function renew_lock() {
		global $wpdb;
		if ( '' === self::$lock_owner ) {
			return;
		}
		$renewed = strtok( self::$lock_owner, '|' ) . '|' . ( time() + self::LOCK_TTL );
		$wpdb->query( $wpdb->prepare( "UPDATE {$wpdb->options} SET option_value = %s WHERE option_name = %s AND option_value = %s", $renewed, self::LOCK, self::$lock_owner ) ); // phpcs:ignore WordPress.DB
		self::$lock_owner = $renewed;
	}

	/**
	 * Releases the lock this request holds.
	 */
	public static function release_lock() {
		global $wpdb;
		if ( '' === self::$lock_owner ) {
			return;
		}
		$wpdb->query( $wpdb->prepare( "DELETE FROM {$wpdb->options} WHERE option_name = %s AND option_value = %s", self::LOCK, self::$lock_owner ) ); // phpcs:ignore WordPress.DB
		wp_cache_delete( self::LOCK, 'options' );
		self::$lock_owner = '';
	}

	/**
	 * One request to the service. Redirects are followed only to the same host, at most twice,
	 * so the site token never travels elsewhere.
	 *
	 * @param string $path Path.
	 * @param array  $body Body.
	 * @return array{0:int,1:array,2:string} Status (0 when not reached), JSON answer, transport error.
	 */
	public static function request( $path, array $body ) {
		$url   = self::base_url() . $path;
		$host  = strtolower( (string) wp_parse_url( $url, PHP_URL_HOST ) );
		$token = self::clean_token( get_option( 'qv_queue_token', '' ) );
		if ( '' === self::base_url() ) {
			return array( 0, array(), 'No queue address is known for this site' );
		}
		for ( $hop = 0; $hop <= 2; $hop++ ) {
			$response = wp_remote_post(
				$url,
				array(
					'timeout'     => 20,
					'redirection' => 0,
					'headers'     => array(
						'Authorization' => 'Bearer ' . $token,
						'Content-Type'  => 'application/json',
						'Accept'        => 'application/json',
					),
					'body'        => wp_json_encode( $body ),
				)
			);
			if ( is_wp_error( $response ) ) {
				return array( 0, array(), $response->get_error_message() );
			}
			$code = (int) wp_remote_retrieve_response_code( $response );
			if ( $code >= 300 && $code < 400 && $hop < 2 ) {
				$next = (string) wp_remote_retrieve_header( $response, 'location' );
				$next = WP_Http::make_absolute_url( $next, $url );
				if ( strtolower( (string) wp_parse_url( $next, PHP_URL_HOST ) ) !== $host ) {
					return array( $code, array(), '' );
				}
				$url = $next;
				continue;
			}
			$json = json_decode( (string) wp_remote_retrieve_body( $response ), true );
			return array( $code, is_array( $json ) ? $json : array(), '' );
		}
		return array( $code, array(), '' );
	}

	/**
	 * One pull run.
	 *
	 * @return array The status record.
	 */
	public static function pull_now() {
		$record = array(
			'time'      => time(),
			'result'    => 'ok',
			'received'  => 0,
			'published' => 0,
			'failed'    => 0,
			'message'   => '',
		);
		if ( ! self::is_linked() ) {
			$record['result'] = 'not_linked';
			return $record;
		}
		if ( ! self::acquire_lock() ) {
			$record['result'] = 'busy';
			return $record;
		}
		$start = time();
		try {
			for ( $batch = 0; $batch < self::MAX_BATCHES; $batch++ ) {
				list( $code, $answer, $error ) = self::request( '/pull', array( 'limit' => self::BATCH ) );
				if ( 401 === $code || 403 === $code ) {
					$record['result']  = 'unauthorized';
					$record['message'] = 'The server refused the site token (HTTP ' . $code . '). Link the site again from the app.';
					break;
				}
				if ( $code < 200 || $code > 299 ) {
					$record['result']  = 'error';
					$record['message'] = '' !== $error ? $error : 'Server answered HTTP ' . $code;
					break;
				}
				$items = isset( $answer['items'] ) && is_array( $answer['items'] ) ? $answer['items'] : array();
				foreach ( $items as $item ) {
					++$record['received'];
					if ( self::handle_item( $item ) ) {
						++$record['published'];
					} else {
						++$record['failed'];
					}
					self::renew_lock();
				}
				if ( count( $items ) < self::BATCH || time() - $start > self::BUDGET ) {
					break;
				}
			}
			if ( 'ok' === $record['result'] && $record['failed'] > 0 ) {
				$record['result'] = 'partial';
			}
			self::request(
				'/heartbeat',
				array(
					'plugin_version' => QV_VERSION,
					'wp_version'     => get_bloginfo( 'version' ),
				)
			);
		} catch ( Throwable $e ) {
			$record['result']  = 'error';
			$record['message'] = 'Unexpected error while pulling the queue';
			error_log( '[quorvane] queue pull failed: ' . get_class( $e ) ); // phpcs:ignore WordPress.PHP.DevelopmentFunctions
		} finally {
			self::release_lock();
		}
		self::set_option( 'qv_queue_status', $record );
		return $record;
	}

	/**
	 * Publishes and confirms one item.
	 *
	 * @param mixed $item Item.
	 * @return bool Whether it was published.
	 */
	private static function handle_item( $item ) {
		$ref = is_array( $item ) && isset( $item['article_ref'] ) && is_string( $item['article_ref'] ) ? trim( $item['article_ref'] ) : '';
		if ( '' === $ref || strlen( $ref ) > 100 ) {
			return false;
		}
		$ref = sanitize_text_field( $ref );
		if ( ! isset( $item['payload'] ) || ! is_array( $item['payload'] ) ) {
			self::confirm( $ref, false, 0, 'Item had no payload' );
			return false;
		}
		$payload                 = $item['payload'];
		$payload['status']       = 'publish';
		$payload['publish_date'] = gmdate( 'Y-m-d\TH:i:s\Z' );
		try {
			list( $code, $body ) = QV_API::process_article( $payload, $ref );
		} catch ( Throwable $e ) {
			self::confirm( $ref, false, 0, 'Exception while publishing: ' . get_class( $e ) );
			return false;
		}
		if ( $code >= 200 && $code <= 299 && ! empty( $body['success'] ) ) {
			self::confirm( $ref, true, (int) $body['post_id'], '' );
			return true;
		}
		self::confirm( $ref, false, 0, isset( $body['error'] ) && is_string( $body['error'] ) ? $body['error'] : 'Publishing failed' );
		return false;
	}

	/**
	 * Confirms one item; the answer is not read.
	 *
	 * @param string $ref     Reference.
	 * @param bool   $ok      Outcome.
	 * @param int    $post_id Post.
	 * @param string $error   Error.
	 */
	private static function confirm( $ref, $ok, $post_id, $error ) {
		$body = array(
			'article_ref' => $ref,
			'ok'          => $ok,
		);
		if ( $ok && $post_id > 0 ) {
			$body['wp_post_id'] = $post_id;
		}
		if ( ! $ok ) {
			$body['error'] = mb_substr( $error, 0, 500 );
		}
		self::request( '/confirm', $body );
	}

	/**
	 * "Check now" on the settings page.
	 */
	public static function handle_check_now() {
		if ( ! current_user_can( 'manage_options' ) ) {
			wp_die( esc_html__( 'You are not allowed to do this.', 'quorvane' ), '', array( 'response' => 403 ) );
		}
		check_admin_referer( 'qv_queue_check_now' );
		self::pull_now();
		wp_safe_redirect( add_query_arg( 'qv_queue_checked', 1, admin_url( 'admin.php?page=quorvane' ) ) );
		exit;
	}

	/**
	 * The queue box of the settings page.
	 */
	public static function render_status_section() {
		$linked = self::is_linked();
		$record = get_option( 'qv_queue_status', array() );
		$record = is_array( $record ) ? $record : array();
		$next   = wp_next_scheduled( 'qv_queue_pull' );
		$format = get_option( 'date_format' ) . ' ' . get_option( 'time_format' );
		echo '<div class="qv-box qv-queue"><h2>' . esc_html__( 'Scheduled articles (Post Scheduler)', 'quorvane' ) . '</h2>';
		if ( isset( $_GET['qv_queue_checked'] ) ) { // phpcs:ignore WordPress.Security.NonceVerification.Recommended
			echo '<p><strong>' . esc_html__( 'Checked just now.', 'quorvane' ) . '</strong></p>';
		}
		echo '<table class="widefat striped"><tbody>';
		echo '<tr><th>' . esc_html__( 'Linked to the queue', 'quorvane' ) . '</th><td>' . ( $linked ? esc_html__( 'Yes', 'quorvane' ) : esc_html__( 'No (the app links this site when you schedule an article)', 'quorvane' ) ) . '</td></tr>';
		echo '<tr><th>' . esc_html__( 'Last check', 'quorvane' ) . '</th><td>' . ( $record ? esc_html( wp_date( $format, (int) $record['time'] ) ) : esc_html__( 'Never', 'quorvane' ) ) . '</td></tr>';
		echo '<tr><th>' . esc_html__( 'Last result', 'quorvane' ) . '</th><td>';
		if ( $record ) {
			/* translators: 1: result, 2: received, 3: published, 4: failed */
			echo esc_html( sprintf( __( '%1$s (received %2$d, published %3$d, failed %4$d)', 'quorvane' ), $record['result'], $record['received'], $record['published'], $record['failed'] ) );
			if ( '' !== (string) $record['message'] ) {
				echo '<br>' . esc_html( $record['message'] );
			}
		} else {
			echo '–';
		}
		echo '</td></tr>';
		echo '<tr><th>' . esc_html__( 'Next automatic check', 'quorvane' ) . '</th><td>' . ( $next ? esc_html( wp_date( $format, $next ) ) : '–' ) . '</td></tr>';
		echo '</tbody></table>';
		if ( $linked && ( ! $record || time() - (int) $record['time'] > 1800 ) ) {
			echo '<div class="notice notice-warning inline"><p>' . esc_html__( 'No check has run in the last 30 minutes. WordPress cron only runs when someone visits the site; set up a real server cron (below).', 'quorvane' ) . '</p></div>';
		}
		if ( $linked ) {
			echo '<form method="post" action="' . esc_url( admin_url( 'admin-post.php' ) ) . '"><input type="hidden" name="action" value="qv_queue_check_now">';
			wp_nonce_field( 'qv_queue_check_now' );
			submit_button( __( 'Check now', 'quorvane' ), 'secondary', 'submit', false );
			echo '</form>';
		}
		echo '<p>' . esc_html__( 'Tip: WordPress cron only fires on site visits. For on-time publishing let your server call it every 5 minutes, for example:', 'quorvane' ) . '</p>';
		echo '<pre>*/5 * * * * curl -s ' . esc_html( site_url( 'wp-cron.php?doing_wp_cron' ) ) . ' &gt; /dev/null 2&gt;&amp;1</pre>';
		echo '<p>' . esc_html__( "and set define('DISABLE_WP_CRON', true); in wp-config.php.", 'quorvane' ) . '</p></div>';
	}
}
