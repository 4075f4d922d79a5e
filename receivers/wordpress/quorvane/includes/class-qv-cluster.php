<?php
/**
 * Content clusters, article types and the plugin's post meta.
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}

/**
 * The cluster taxonomy and article types.
 */
class QV_Cluster {

	const TAXONOMY = 'qv_cluster';

	const ARTICLE_TYPES = array(
		'pillar'        => array( 'Pillar', '#4f46e5' ),
		'cluster'       => array( 'Cluster', '#059669' ),
		'commercial'    => array( 'Commercial', '#dc2626' ),
		'comparison'    => array( 'Comparison', '#ea580c' ),
		'informational' => array( 'Informational', '#0284c7' ),
		'transactional' => array( 'Transactional', '#9333ea' ),
		'review'        => array( 'Review', '#c026d3' ),
		'product'       => array( 'Product Review', '#7c3aed' ),
	);

	const LISTED_STATUSES = array( 'publish', 'draft', 'pending' );

	/**
	 * Registers the private cluster taxonomy.
	 */
	public static function register_taxonomy() {
		register_taxonomy(
			self::TAXONOMY,
			array( 'post', 'qv_product_review' ),
			array(
				'hierarchical'      => false,
				'public'            => false,
				'show_ui'           => true,
				'show_in_menu'      => true,
				'show_admin_column' => true,
				'show_in_rest'      => true,
				'rewrite'           => false,
				'labels'            => array(
					'name'          => __( 'Content Clusters', 'quorvane' ),
					'singular_name' => __( 'Cluster', 'quorvane' ),
					'search_items'  => __( 'Search Clusters', 'quorvane' ),
					'all_items'     => __( 'All Clusters', 'quorvane' ),
					'edit_item'     => __( 'Edit Cluster', 'quorvane' ),
					'update_item'   => __( 'Update Cluster', 'quorvane' ),
					'add_new_item'  => __( 'Add New Cluster', 'quorvane' ),
					'new_item_name' => __( 'New Cluster Name', 'quorvane' ),
					'menu_name'     => __( 'Clusters', 'quorvane' ),
				),
			)
		);
	}

	/**
	 * Registers the plugin's post meta for posts and reviews.
	 */
	public static function register_meta() {
		$auth = static function () {
			return current_user_can( 'edit_posts' );
		};
		$keys = array(
			'_qv_article_type'       => 'string',
			'_qv_focus_keyword'      => 'string',
			'_qv_meta_description'   => 'string',
			'_qv_brief_id'           => 'integer',
			'_qv_site_id'            => 'integer',
			'_qv_secondary_keywords' => 'array',
		);
		foreach ( array( 'post', 'qv_product_review' ) as $type ) {
			foreach ( $keys as $key => $kind ) {
				$rest = true;
				if ( 'array' === $kind ) {
					$rest = array( 'schema' => array( 'type' => 'array', 'items' => array( 'type' => 'string' ) ) );
				}
				register_post_meta(
					$type,
					$key,
					array(
						'type'          => $kind,
						'single'        => true,
						'show_in_rest'  => $rest,
						'auth_callback' => $auth,
					)
				);
			}
		}
	}

	/**
	 * Label and colour of a type.
	 *
	 * @param string $type Type key.
	 * @return array{0:string,1:string}
	 */
	public static function article_type_info( $type ) {
		if ( isset( self::ARTICLE_TYPES[ $type ] ) ) {
			return self::ARTICLE_TYPES[ $type ];
		}
		return array( '' === $type ? 'Unset' : ucfirst( $type ), '#6b7280' );
	}

	/**
	 * The coloured badge of a type.
	 *
	 * @param string $type Type key.
	 * @return string
	 */
	public static function render_type_badge( $type ) {
		if ( '' === (string) $type ) {
			return '—';
		}
		list( $label, $colour ) = self::article_type_info( (string) $type );
		return '<span style="background:' . esc_attr( $colour ) . ';color:#fff;padding:2px 8px;border-radius:10px;font-size:11px;">' . esc_html( $label ) . '</span>';
	}

	/**
	 * The cluster's pillar post.
	 *
	 * @param int $term_id Cluster.
	 * @return WP_Post|null
	 */
	public static function get_pillar_post( $term_id ) {
		$id = (int) get_term_meta( $term_id, '_qv_pillar_post_id', true );
		return $id ? get_post( $id ) : null;
	}

	/**
	 * The cluster's posts, oldest first.
	 *
	 * @param int         $term_id Cluster.
	 * @param string|null $type    Article type.
	 * @param string|null $status  Post status.
	 * @return WP_Post[]
	 */
	public static function get_cluster_posts( $term_id, $type = null, $status = null ) {
		$args = self::cluster_query( $term_id, array( 'post', 'qv_product_review' ), $status ? $status : self::LISTED_STATUSES );
		if ( $type ) {
			$args['meta_key']   = '_qv_article_type'; // phpcs:ignore WordPress.DB.SlowDBQuery
			$args['meta_value'] = $type; // phpcs:ignore WordPress.DB.SlowDBQuery
		}
		return get_posts( $args );
	}

	/**
	 * The query for every post of a cluster, oldest first.
	 *
	 * @param int          $term_id    Cluster term.
	 * @param string|array $post_types Post types.
	 * @param string|array $statuses   Post statuses.
	 * @return array
	 */
	private static function cluster_query( $term_id, $post_types, $statuses ) {
		return array(
			'post_type'      => $post_types,
			'post_status'    => $statuses,
			'posts_per_page' => -1,
			'orderby'        => 'date',
			'order'          => 'ASC',
			'tax_query'      => array( // phpcs:ignore WordPress.DB.SlowDBQuery
				array(
					'taxonomy' => self::TAXONOMY,
					'field'    => 'term_id',
					'terms'    => (int) $term_id,
				),
			),
		);
	}

	/**
	 * The post's first cluster term.
	 *
	 * @param int $post_id Post.
	 * @return WP_Term|null
	 */
	public static function get_post_cluster( $post_id ) {
		$terms = wp_get_object_terms( $post_id, self::TAXONOMY );
		return ( ! is_wp_error( $terms ) && $terms ) ? $terms[0] : null;
	}

	/**
	 * The cluster route's data, or null when the slug names no cluster.
	 *
	 * @param string $slug Slug.
	 * @return array|null
	 */
	public static function cluster_info( $slug ) {
		$term = get_term_by( 'slug', $slug, self::TAXONOMY );
		if ( ! $term ) {
			return null;
		}
		$posts    = get_posts( self::cluster_query( $term->term_id, 'post', 'publish' ) );
		$articles = array();
		$pillar   = null;
		foreach ( $posts as $post ) {
			$type    = (string) get_post_meta( $post->ID, '_qv_article_type', true );
			$article = array(
				'id'            => $post->ID,
				'title'         => get_the_title( $post ),
				'url'           => get_permalink( $post ),
				'article_type'  => '' !== $type ? $type : 'cluster',
				'status'        => $post->post_status,
				'focus_keyword' => (string) get_post_meta( $post->ID, '_qv_focus_keyword', true ),
			);
			if ( 'pillar' === $type ) {
				$pillar = $article;
			}
			$articles[] = $article;
		}
		return array(
			'id'            => (int) $term->term_id,
			'name'          => $term->name,
			'slug'          => $term->slug,
			'description'   => $term->description,
			'article_count' => count( $articles ),
			'pillar'        => $pillar,
			'articles'      => $articles,
		);
	}

	/**
	 * Adds the cluster and type columns after the categories.
	 *
	 * @param array $columns Columns.
	 * @return array
	 */
	public static function add_admin_column( $columns ) {
		$out = array();
		foreach ( $columns as $key => $title ) {
			$out[ $key ] = $title;
			if ( 'categories' === $key ) {
				$out['qv_cluster']      = __( 'Cluster', 'quorvane' );
				$out['qv_article_type'] = __( 'Type', 'quorvane' );
			}
		}
		return $out;
	}

	/**
	 * Renders the cluster and type cells.
	 *
	 * @param string $column  Column.
	 * @param int    $post_id Post.
	 */
	public static function render_admin_column( $column, $post_id ) {
		if ( 'qv_cluster' === $column ) {
			$term = self::get_post_cluster( $post_id );
			if ( ! $term ) {
				echo '—';
				return;
			}
			echo esc_html( $term->name ) . ' <small>(' . (int) count( self::get_cluster_posts( $term->term_id ) ) . ' articles)</small>';
		} elseif ( 'qv_article_type' === $column ) {
			echo wp_kses_post( self::render_type_badge( (string) get_post_meta( $post_id, '_qv_article_type', true ) ) );
		}
	}

	/**
	 * Adds the plugin's box to the post editor.
	 */
	public static function add_meta_box() {
		add_meta_box( 'qv_cluster_info', 'Quorvane', array( __CLASS__, 'render_meta_box' ), array( 'post', 'qv_product_review' ), 'side', 'high' );
	}

	/**
	 * The editor box.
	 *
	 * @param WP_Post $post Post.
	 */
	public static function render_meta_box( $post ) {
		global $wpdb;
		wp_nonce_field( 'qv_save_article_type', 'qv_article_type_nonce' );
		$type = (string) get_post_meta( $post->ID, '_qv_article_type', true );
		echo '<p><label for="qv_article_type"><strong>' . esc_html__( 'Type:', 'quorvane' ) . '</strong></label><br><select name="qv_article_type" id="qv_article_type">';
		echo '<option value="">' . esc_html__( '— Not set —', 'quorvane' ) . '</option>';
		foreach ( self::ARTICLE_TYPES as $key => $info ) {
			echo '<option value="' . esc_attr( $key ) . '"' . selected( $type, $key, false ) . '>' . esc_html( $info[0] ) . '</option>';
		}
		echo '</select></p>';
		if ( '' !== $type ) {
			echo '<p>' . wp_kses_post( self::render_type_badge( $type ) ) . '</p>';
		}
		$term = self::get_post_cluster( $post->ID );
		if ( $term ) {
			echo '<p><strong>' . esc_html__( 'Cluster:', 'quorvane' ) . '</strong> ' . esc_html( $term->name ) . '</p>';
			echo '<p><strong>' . esc_html__( 'Articles in cluster:', 'quorvane' ) . '</strong> ' . (int) count( self::get_cluster_posts( $term->term_id ) ) . '</p>';
			$pillar = self::get_pillar_post( $term->term_id );
			if ( $pillar && $pillar->ID !== $post->ID ) {
				echo '<p><strong>' . esc_html__( 'Pillar:', 'quorvane' ) . '</strong> <a href="' . esc_url( get_edit_post_link( $pillar->ID ) ) . '">' . esc_html( get_the_title( $pillar ) ) . '</a></p>';
			}
		}
		$focus = (string) get_post_meta( $post->ID, '_qv_focus_keyword', true );
		if ( '' !== $focus ) {
			echo '<p><strong>' . esc_html__( 'Focus keyword:', 'quorvane' ) . '</strong> ' . esc_html( $focus ) . '</p>';
		}
		$secondary = get_post_meta( $post->ID, '_qv_secondary_keywords', true );
		if ( is_array( $secondary ) && $secondary ) {
			echo '<p><strong>' . esc_html__( 'Secondary:', 'quorvane' ) . '</strong> ' . esc_html( implode( ', ', $secondary ) ) . '</p>';
		}
		if ( 'product' === $type ) {
			$names = get_post_meta( $post->ID, '_qv_product_names', true );
			if ( is_array( $names ) && $names ) {
				echo '<p><strong>' . esc_html__( 'Products:', 'quorvane' ) . '</strong></p><ul>';
				foreach ( $names as $name ) {
					echo '<li>' . esc_html( $name ) . '</li>';
				}
				echo '</ul>';
			}
		}
		$brief = (int) get_post_meta( $post->ID, '_qv_brief_id', true );
		if ( $brief ) {
			echo '<p><strong>' . esc_html__( 'Brief ID:', 'quorvane' ) . '</strong> #' . (int) $brief . '</p>';
		}
		$table    = $wpdb->prefix . 'qv_internal_links';
		$outgoing = (int) $wpdb->get_var( $wpdb->prepare( "SELECT COUNT(*) FROM {$table} WHERE source_post_id = %d", $post->ID ) ); // phpcs:ignore WordPress.DB
		$incoming = (int) $wpdb->get_var( $wpdb->prepare( "SELECT COUNT(*) FROM {$table} WHERE target_post_id = %d", $post->ID ) ); // phpcs:ignore WordPress.DB
		if ( $outgoing || $incoming ) {
			echo '<p><strong>' . esc_html__( 'Internal links:', 'quorvane' ) . '</strong><br>↗ ' . esc_html__( 'Outgoing:', 'quorvane' ) . ' ' . (int) $outgoing . '<br>↙ ' . esc_html__( 'Incoming:', 'quorvane' ) . ' ' . (int) $incoming . '</p>';
		}
	}

	/**
	 * Saves a type chosen by hand in the editor box.
	 *
	 * @param int $post_id Post.
	 */
	public static function save_article_type( $post_id ) {
		if ( defined( 'DOING_AUTOSAVE' ) && DOING_AUTOSAVE ) {
			return;
		}
		if ( ! isset( $_POST['qv_article_type_nonce'] ) || ! wp_verify_nonce( sanitize_text_field( wp_unslash( $_POST['qv_article_type_nonce'] ) ), 'qv_save_article_type' ) ) {
			return;
		}
		if ( ! current_user_can( 'edit_post', $post_id ) ) {
			return;
		}
		$type = isset( $_POST['qv_article_type'] ) ? sanitize_key( wp_unslash( $_POST['qv_article_type'] ) ) : '';
		if ( '' === $type ) {
			delete_post_meta( $post_id, '_qv_article_type' );
		} elseif ( isset( self::ARTICLE_TYPES[ $type ] ) ) {
			update_post_meta( $post_id, '_qv_article_type', $type );
		}
	}
}
