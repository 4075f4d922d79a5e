<?php
/**
 * Plugin Name: Quorvane
 * Description: Automated SEO content publishing with cluster management, internal linking, product reviews, and n8n integration.
 * Version: 2.5.0
 * License: GPL v2 or later
 * Text Domain: quorvane
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}

define( 'QV_VERSION', '2.5.0' );
define( 'QV_PLUGIN_DIR', plugin_dir_path( __FILE__ ) );
define( 'QV_PLUGIN_URL', plugin_dir_url( __FILE__ ) );
define( 'QV_PLUGIN_BASENAME', plugin_basename( __FILE__ ) );

require_once QV_PLUGIN_DIR . 'includes/class-qv-activator.php';
require_once QV_PLUGIN_DIR . 'includes/class-qv-admin.php';
require_once QV_PLUGIN_DIR . 'includes/class-qv-inline-images.php';
require_once QV_PLUGIN_DIR . 'includes/class-qv-api.php';
require_once QV_PLUGIN_DIR . 'includes/class-qv-post-handler.php';
require_once QV_PLUGIN_DIR . 'includes/class-qv-cluster.php';
require_once QV_PLUGIN_DIR . 'includes/class-qv-product.php';
require_once QV_PLUGIN_DIR . 'includes/class-qv-internal-linker.php';
require_once QV_PLUGIN_DIR . 'includes/class-qv-callback.php';
require_once QV_PLUGIN_DIR . 'includes/class-qv-queue.php';

register_activation_hook( __FILE__, array( 'QV_Activator', 'activate' ) );
register_deactivation_hook( __FILE__, array( 'QV_Activator', 'deactivate' ) );

/**
 * Wires the plugin into WordPress.
 */
final class Quorvane {

	/**
	 * The single instance.
	 *
	 * @var Quorvane|null
	 */
	private static $instance = null;

	/**
	 * The single instance, created on first use.
	 *
	 * @return Quorvane
	 */
	public static function instance() {
		if ( null === self::$instance ) {
			self::$instance = new self();
		}
		return self::$instance;
	}

	/**
	 * Registers every hook, then checks whether the plugin's files changed version.
	 */
	private function __construct() {
		add_action( 'init', array( 'QV_Cluster', 'register_taxonomy' ) );
		add_action( 'init', array( 'QV_Cluster', 'register_meta' ) );
		add_action( 'init', array( 'QV_Product', 'register_post_type' ) );
		add_action( 'init', array( 'QV_Product', 'register_taxonomy' ) );
		add_action( 'init', array( 'QV_Product', 'register_meta' ) );
		add_action( 'init', array( 'QV_Product', 'register_shortcode' ) );

		add_action( 'rest_api_init', array( 'QV_API', 'register_routes' ) );

		if ( is_admin() ) {
			add_action( 'admin_menu', array( 'QV_Admin', 'add_menu' ) );
			add_action( 'admin_init', array( 'QV_Admin', 'register_settings' ) );
			add_action( 'admin_enqueue_scripts', array( 'QV_Admin', 'enqueue_styles' ) );
			add_action( 'admin_notices', array( 'QV_Admin', 'maybe_render_distribute_notice' ) );
		}
		add_action( 'admin_post_qv_distribute_cluster_links', array( 'QV_Admin', 'handle_distribute_cluster_links' ) );

		add_action( 'qv_retry_failed_callbacks', array( 'QV_Callback', 'retry_failed' ) );
		if ( ! wp_next_scheduled( 'qv_retry_failed_callbacks' ) ) {
			wp_schedule_event( time(), 'hourly', 'qv_retry_failed_callbacks' );
		}

		QV_Queue::init();

		add_action( 'publish_post', array( 'QV_Internal_Linker', 'on_post_publish' ), 20, 2 );
		add_action( 'publish_qv_product_review', array( 'QV_Product', 'on_product_publish' ), 15, 2 );

		add_filter( 'manage_posts_columns', array( 'QV_Cluster', 'add_admin_column' ) );
		add_action( 'manage_posts_custom_column', array( 'QV_Cluster', 'render_admin_column' ), 10, 2 );
		add_filter( 'manage_qv_product_review_posts_columns', array( 'QV_Product', 'add_admin_columns' ) );
		add_action( 'manage_qv_product_review_posts_custom_column', array( 'QV_Product', 'render_admin_columns' ), 10, 2 );

		add_action( 'add_meta_boxes', array( 'QV_Cluster', 'add_meta_box' ) );
		add_action( 'add_meta_boxes', array( 'QV_Product', 'add_meta_box' ) );
		add_action( 'save_post', array( 'QV_Cluster', 'save_article_type' ) );

		add_filter( 'wp_kses_allowed_html', array( $this, 'allow_schema_attributes' ), 10, 2 );
		add_filter( 'the_content', array( 'QV_Internal_Linker', 'current_link_addresses' ), 8 );
		// After WordPress made the new site's tables (its own handler runs at 10).
		add_action( 'wp_initialize_site', array( 'QV_Activator', 'set_up_new_site' ), 200 );

		$this->check_version();
	}

	/**
	 * After the files were replaced by another version, flush the rewrite rules once so new
	 * permalink bases work at once. A site without its table and options (a site of a network
	 * on which the plugin was activated by an earlier version) is set up first.
	 */
	private function check_version() {
		QV_Activator::set_up_if_missing();
		if ( get_option( 'qv_plugin_version', '' ) !== QV_VERSION ) {
			add_action( 'init', 'flush_rewrite_rules', 99, 0 );
			update_option( 'qv_plugin_version', QV_VERSION );
		}
	}

	/**
	 * Lets the FAQ block's schema.org attributes through the post-content filter.
	 *
	 * @param array  $allowed Allowed tags and attributes.
	 * @param string $context The kses context.
	 * @return array
	 */
	public function allow_schema_attributes( $allowed, $context ) {
		if ( 'post' !== $context || ! is_array( $allowed ) ) {
			return $allowed;
		}
		$tags = array( 'div', 'span', 'p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'section', 'article' );
		foreach ( $tags as $tag ) {
			if ( isset( $allowed[ $tag ] ) && is_array( $allowed[ $tag ] ) ) {
				$allowed[ $tag ]['itemscope'] = true;
				$allowed[ $tag ]['itemtype']  = true;
				$allowed[ $tag ]['itemprop']  = true;
			}
		}
		return $allowed;
	}
}

Quorvane::instance();
