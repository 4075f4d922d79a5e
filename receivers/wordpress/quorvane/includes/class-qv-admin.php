<?php
/**
 * The plugin's admin menu, settings and overview pages.
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}

/**
 * Admin pages.
 */
class QV_Admin {

	const LANGUAGES = array(
		'auto' => 'Auto-detect',
		'nl'   => 'Nederlands',
		'en'   => 'English',
		'es'   => 'Español',
		'de'   => 'Deutsch',
		'fr'   => 'Français',
		'pt'   => 'Português',
		'it'   => 'Italiano',
	);

	/**
	 * Adds the menu and its pages.
	 */
	public static function add_menu() {
		add_menu_page( __( 'Quorvane', 'quorvane' ), __( 'Quorvane', 'quorvane' ), 'manage_options', 'quorvane', array( __CLASS__, 'render_settings_page' ), 'dashicons-superhero-alt', 30 );
		add_submenu_page( 'quorvane', __( 'Settings', 'quorvane' ), __( 'Settings', 'quorvane' ), 'manage_options', 'quorvane', array( __CLASS__, 'render_settings_page' ) );
		add_submenu_page( 'quorvane', __( 'Cluster Overview', 'quorvane' ), __( 'Clusters', 'quorvane' ), 'manage_options', 'quorvane-clusters', array( __CLASS__, 'render_clusters_page' ) );
		add_submenu_page( 'quorvane', __( 'Product Reviews', 'quorvane' ), __( 'Product Reviews', 'quorvane' ), 'manage_options', 'quorvane-products', array( __CLASS__, 'render_product_reviews_page' ) );
		add_submenu_page( 'quorvane', __( 'Internal Links', 'quorvane' ), __( 'Internal Links', 'quorvane' ), 'manage_options', 'quorvane-links', array( __CLASS__, 'render_links_page' ) );
	}

	/**
	 * Registers the settings, their sections and fields.
	 */
	public static function register_settings() {
		$text = array( 'sanitize_callback' => 'sanitize_text_field' );
		foreach ( array( 'qv_webhook_secret', 'qv_content_language', 'qv_default_post_status', 'qv_auto_categories', 'qv_auto_tags', 'qv_convert_webp', 'qv_auto_internal_linking', 'qv_link_to_pillar', 'qv_callback_url', 'qv_callback_api_key' ) as $name ) {
			register_setting( 'qv_settings', $name, $text );
		}
		register_setting( 'qv_settings', 'qv_default_author', array( 'sanitize_callback' => 'absint' ) );
		register_setting(
			'qv_settings',
			'qv_max_internal_links',
			array(
				'sanitize_callback' => static function ( $v ) {
					return (string) min( 10, max( 1, (int) $v ) );
				},
			)
		);

		add_settings_section( 'qv_section_api', __( 'API & Security', 'quorvane' ), '__return_false', 'quorvane' );
		add_settings_section( 'qv_section_content', __( 'Content', 'quorvane' ), '__return_false', 'quorvane' );
		add_settings_section( 'qv_section_publishing', __( 'Publishing', 'quorvane' ), '__return_false', 'quorvane' );
		add_settings_section( 'qv_section_linking', __( 'Internal Linking', 'quorvane' ), '__return_false', 'quorvane' );

		$users = array();
		foreach ( get_users( array( 'role__in' => array( 'administrator', 'editor', 'author' ) ) ) as $user ) {
			$users[ $user->ID ] = $user->display_name . ' (' . $user->user_email . ')';
		}
		$fields = array(
			array( 'qv_webhook_secret', __( 'Webhook Secret', 'quorvane' ), 'qv_section_api', 'secret', null, __( 'Secret code that makes sure only Quorvane can post on your website. Paste the code shown in the Quorvane app.', 'quorvane' ) ),
			array( 'qv_content_language', __( 'Content Language', 'quorvane' ), 'qv_section_content', 'select', self::LANGUAGES, __( 'Language for FAQ headings and internal link templates.', 'quorvane' ) . ' ' . __( '"Auto-detect" analyzes the content to determine the language.', 'quorvane' ) ),
			array(
				'qv_default_post_status',
				__( 'Default Post Status', 'quorvane' ),
				'qv_section_publishing',
				'select',
				array(
					'publish' => __( 'Published', 'quorvane' ),
					'draft'   => __( 'Draft', 'quorvane' ),
					'pending' => __( 'Pending Review', 'quorvane' ),
				),
				__( 'Default status for posts created via the API.', 'quorvane' ),
			),
			array( 'qv_default_author', __( 'Default Author', 'quorvane' ), 'qv_section_publishing', 'select', $users, __( 'Author assigned to auto-published posts.', 'quorvane' ) ),
			array( 'qv_auto_categories', __( 'Auto-create Categories', 'quorvane' ), 'qv_section_publishing', 'checkbox', null, __( 'Automatically create categories from article data', 'quorvane' ) ),
			array( 'qv_auto_tags', __( 'Auto-create Tags', 'quorvane' ), 'qv_section_publishing', 'checkbox', null, __( 'Automatically create tags from keywords', 'quorvane' ) ),
			array( 'qv_convert_webp', __( 'Convert Images to WebP', 'quorvane' ), 'qv_section_publishing', 'checkbox', null, __( 'Convert downloaded images to WebP format for better performance', 'quorvane' ) ),
			array( 'qv_auto_internal_linking', __( 'Auto Internal Linking', 'quorvane' ), 'qv_section_linking', 'checkbox', null, __( 'Automatically add internal links between articles in the same cluster', 'quorvane' ) ),
			array( 'qv_max_internal_links', __( 'Max Links Per Article', 'quorvane' ), 'qv_section_linking', 'number', null, __( 'Maximum number of internal links to insert into each article.', 'quorvane' ) ),
			array( 'qv_link_to_pillar', __( 'Always Link to Pillar', 'quorvane' ), 'qv_section_linking', 'checkbox', null, __( 'Cluster articles always link back to their pillar article', 'quorvane' ) ),
		);
		$defaults = array(
			'qv_content_language'    => 'auto',
			'qv_default_post_status' => 'draft',
			'qv_default_author'      => '1',
			'qv_convert_webp'        => '1',
			'qv_max_internal_links'  => '3',
		);
		foreach ( $fields as $f ) {
			add_settings_field(
				$f[0],
				$f[1],
				array( __CLASS__, 'render_field' ),
				'quorvane',
				$f[2],
				array(
					'name'        => $f[0],
					'kind'        => $f[3],
					'choices'     => $f[4],
					'description' => $f[5],
					'default'     => $defaults[ $f[0] ] ?? '1',
					'label_for'   => $f[0],
				)
			);
		}
	}

	/**
	 * One settings field with its description.
	 *
	 * @param array $args Field arguments.
	 */
	public static function render_field( $args ) {
		$name  = $args['name'];
		$value = (string) get_option( $name, $args['default'] );
		switch ( $args['kind'] ) {
			case 'secret':
				// The stored value stays masked: the browser never shows it as text.
				echo '<input type="password" class="regular-text qv-secret" id="' . esc_attr( $name ) . '" name="' . esc_attr( $name ) . '" value="' . esc_attr( $value ) . '" autocomplete="off">';
				break;
			case 'select':
				echo '<select id="' . esc_attr( $name ) . '" name="' . esc_attr( $name ) . '">';
				foreach ( $args['choices'] as $key => $label ) {
					echo '<option value="' . esc_attr( $key ) . '"' . selected( $value, (string) $key, false ) . '>' . esc_html( $label ) . '</option>';
				}
				echo '</select>';
				break;
			case 'checkbox':
				echo '<label><input type="checkbox" id="' . esc_attr( $name ) . '" name="' . esc_attr( $name ) . '" value="1"' . checked( '1', $value, false ) . '> ' . esc_html( $args['description'] ) . '</label>';
				return;
			case 'number':
				echo '<input type="number" min="1" max="10" class="small-text" id="' . esc_attr( $name ) . '" name="' . esc_attr( $name ) . '" value="' . esc_attr( $value ) . '">';
				break;
		}
		echo '<p class="description">' . esc_html( $args['description'] ) . '</p>';
	}

	/**
	 * Styles on the plugin's own screens only.
	 *
	 * @param string $hook Screen hook name.
	 */
	public static function enqueue_styles( $hook ) {
		if ( false !== strpos( (string) $hook, 'quorvane' ) ) {
			wp_enqueue_style( 'quorvane-admin', QV_PLUGIN_URL . 'admin/css/admin.css', array(), QV_VERSION );
		}
	}

	/**
	 * Stops unless the user may manage options.
	 */
	private static function require_capability() {
		if ( ! current_user_can( 'manage_options' ) ) {
			wp_die( esc_html__( 'Sorry, you are not allowed to access this page.', 'quorvane' ), '', array( 'response' => 403 ) );
		}
	}

	/**
	 * Settings page.
	 */
	public static function render_settings_page() {
		self::require_capability();
		include QV_PLUGIN_DIR . 'admin/views/settings-page.php';
	}

	/**
	 * Cluster overview.
	 */
	public static function render_clusters_page() {
		self::require_capability();
		include QV_PLUGIN_DIR . 'admin/views/clusters-page.php';
	}

	/**
	 * Product-review overview.
	 */
	public static function render_product_reviews_page() {
		self::require_capability();
		include QV_PLUGIN_DIR . 'admin/views/product-reviews-page.php';
	}

	/**
	 * Internal links list.
	 */
	public static function render_links_page() {
		self::require_capability();
		include QV_PLUGIN_DIR . 'admin/views/links-page.php';
	}

	/**
	 * Re-runs the linker over every published post of a cluster, then goes back to the page
	 * with what it did for the notice.
	 */
	public static function handle_distribute_cluster_links() {
		if ( ! current_user_can( 'manage_options' ) ) {
			wp_die( esc_html__( 'Insufficient permissions.', 'quorvane' ) );
		}
		$cluster_id = isset( $_POST['cluster_id'] ) ? absint( $_POST['cluster_id'] ) : 0;
		check_admin_referer( 'qv_distribute_cluster_links_' . $cluster_id );
		$posts  = $cluster_id > 0 ? QV_Cluster::get_cluster_posts( $cluster_id, null, 'publish' ) : array();
		$added  = 0;
		$linker = new QV_Internal_Linker();
		foreach ( $posts as $post ) {
			$added += max( 0, $linker->add_links_for_post( $post->ID ) );
		}
		set_transient(
			'qv_distribute_notice_' . get_current_user_id(),
			array(
				'links_added' => $added,
				'reason'      => $added > 0 ? '' : self::why_no_links( $posts ),
			),
			300
		);
		$back = wp_get_referer();
		wp_safe_redirect( $back ? $back : admin_url( 'admin.php?page=quorvane-clusters' ) );
		exit;
	}

	/**
	 * Why a distribution added no link, as one sentence for the owner.
	 *
	 * @param WP_Post[] $posts The cluster's published posts.
	 * @return string
	 */
	private static function why_no_links( array $posts ) {
		if ( count( $posts ) < 2 ) {
			return __( 'The cluster needs at least two published posts.', 'quorvane' );
		}
		$with_faq = array_filter( $posts, static fn( $p ) => null !== QV_Internal_Linker::faq_block_start( get_post_field( 'post_content', $p->ID ) ) );
		if ( ! $with_faq ) {
			return __( 'Links are only added inside a post\'s FAQ block, and none of these posts has one.', 'quorvane' );
		}
		return __( 'Every post that can get another link has it already: links are only added inside a post\'s FAQ block where the text names another post\'s focus keyword, a secondary keyword or three words of its title, at most as many per post as "Max Links Per Article" allows.', 'quorvane' );
	}

	/**
	 * Shows the distribution notice once.
	 */
	public static function maybe_render_distribute_notice() {
		$key    = 'qv_distribute_notice_' . get_current_user_id();
		$notice = get_transient( $key );
		if ( ! is_array( $notice ) ) {
			return;
		}
		delete_transient( $key );
		$added = (int) $notice['links_added'];
		if ( $added > 0 ) {
			/* translators: %d: number of links added */
			$text = sprintf( _n( '%d link added.', '%d links added.', $added, 'quorvane' ), $added );
			echo '<div class="notice notice-success is-dismissible"><p>' . esc_html( $text ) . '</p></div>';
			return;
		}
		/* translators: %s: why no link was added */
		$text = sprintf( __( 'No links added. %s', 'quorvane' ), (string) $notice['reason'] );
		echo '<div class="notice notice-info is-dismissible"><p>' . esc_html( $text ) . '</p></div>';
	}
}
