<?php
/**
 * Storing one article as a post: body processing, pictures, terms, SEO meta and price refreshes.
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}

/**
 * One instance per article.
 */
class QV_Post_Handler {

	const FAQ_HEADINGS = array(
		'nl' => 'Veelgestelde vragen',
		'en' => 'Frequently Asked Questions',
		'es' => 'Preguntas frecuentes',
		'de' => 'Häufig gestellte Fragen',
		'fr' => 'Questions fréquentes',
		'pt' => 'Perguntas frequentes',
		'it' => 'Domande frequenti',
	);

	const LANGUAGE_WORDS = array(
		'nl' => array( 'de', 'het', 'een', 'van', 'voor', 'met', 'je', 'dat', 'niet', 'ook' ),
		'en' => array( 'the', 'and', 'for', 'with', 'your', 'this', 'that', 'not', 'you', 'have' ),
		'es' => array( 'los', 'las', 'del', 'una', 'por', 'con', 'para', 'como' ),
		'de' => array( 'der', 'die', 'das', 'und', 'für', 'durch', 'den', 'von' ),
		'fr' => array( 'les', 'des', 'une', 'pour', 'avec', 'dans', 'est', 'sur' ),
		'pt' => array( 'para', 'com', 'uma', 'dos', 'mais', 'pelo' ),
		'it' => array( 'che', 'per', 'una', 'con', 'del', 'sono' ),
	);

	/**
	 * Attachment meta: the SHA-256 of the picture bytes that the attachment was stored from.
	 */
	const SOURCE_HASH_META = '_qv_source_hash';

	const RASTER_MIMES = array( 'image/jpeg', 'image/png', 'image/gif', 'image/webp', 'image/avif', 'image/bmp' );

	/**
	 * Placeholder => data URI of this article.
	 *
	 * @var array
	 */
	private $inline_images = array();

	/**
	 * Picture warnings, in first-seen order.
	 *
	 * @var string[]
	 */
	private $warnings = array();

	// ---------------------------------------------------------------- lookup and storing

	/**
	 * The post that already holds this article, or 0.
	 *
	 * @param array $data Intake data.
	 * @return int
	 */
	public function find_existing_post( array $data ) {
		$base  = self::newest_post_query( $data, array( 'publish', 'future', 'draft', 'pending', 'private' ) );
		$tries = self::meta_tries( $data );
		if ( '' !== $data['slug'] ) {
			$tries[] = array( 'name' => $data['slug'] );
		}
		foreach ( $tries as $try ) {
			$ids = get_posts( array_merge( $base, $try ) );
			if ( $ids ) {
				return (int) $ids[0];
			}
		}
		if ( '' !== $data['title'] ) {
			$ids = get_posts(
				array_merge(
					$base,
					array(
						'title'      => $data['title'],
						'meta_key'   => '_qv_created_by', // phpcs:ignore WordPress.DB.SlowDBQuery
						'meta_value' => 'quorvane', // phpcs:ignore WordPress.DB.SlowDBQuery
					)
				)
			);
			if ( $ids ) {
				return (int) $ids[0];
			}
		}
		return 0;
	}

	/**
	 * The newest post in the trash that holds this article (by its queue reference or brief
	 * number), or 0.
	 *
	 * @param array $data Intake data.
	 * @return int
	 */
	public function find_trashed_post( array $data ) {
		$base = self::newest_post_query( $data, 'trash' );
		foreach ( self::meta_tries( $data ) as $try ) {
			$ids = get_posts( array_merge( $base, $try ) );
			if ( $ids ) {
				return (int) $ids[0];
			}
		}
		return 0;
	}

	/**
	 * The query for the newest post of the article's post type in the given statuses.
	 *
	 * @param array        $data     Intake data.
	 * @param string|array $statuses Post statuses.
	 * @return array
	 */
	private static function newest_post_query( array $data, $statuses ) {
		return array(
			'post_type'      => 'product' === $data['article_type'] ? QV_Product::POST_TYPE : 'post',
			'post_status'    => $statuses,
			'posts_per_page' => 1,
			'orderby'        => 'date',
			'order'          => 'DESC',
			'fields'         => 'ids',
			'no_found_rows'  => true,
		);
	}

	/**
	 * The meta that names the article's post, most certain first: its queue reference, then its
	 * brief number.
	 *
	 * @param array $data Intake data.
	 * @return array[] Query parts.
	 */
	private static function meta_tries( array $data ) {
		$tries = array();
		if ( '' !== $data['queue_ref'] ) {
			$tries[] = array(
				'meta_key'   => '_qv_queue_ref', // phpcs:ignore WordPress.DB.SlowDBQuery
				'meta_value' => $data['queue_ref'], // phpcs:ignore WordPress.DB.SlowDBQuery
			);
		}
		if ( 0 !== $data['brief_id'] ) {
			$tries[] = array(
				'meta_key'   => '_qv_brief_id', // phpcs:ignore WordPress.DB.SlowDBQuery
				'meta_value' => (string) $data['brief_id'], // phpcs:ignore WordPress.DB.SlowDBQuery
			);
		}
		return $tries;
	}

	/**
	 * Creates the post of a new article.
	 *
	 * @param array $data Intake data.
	 * @return array|WP_Error
	 */
	public function create_post( array $data ) {
		$this->warnings      = array();
		$this->inline_images = $data['inline_images'];
		$is_product          = 'product' === $data['article_type'];

		$status = '' !== $data['status'] ? $data['status'] : (string) get_option( 'qv_default_post_status', 'draft' );
		$postarr = array(
			'post_title'   => $data['title'],
			'post_content' => $this->build_body( $data ),
			'post_excerpt' => $data['excerpt'],
			'post_status'  => $status,
			'post_type'    => $is_product ? QV_Product::POST_TYPE : 'post',
			'post_author'  => (int) get_option( 'qv_default_author', 1 ),
		);
		if ( '' !== $data['slug'] ) {
			$postarr['post_name'] = $data['slug'];
		}
		$postarr = $this->apply_schedule( $postarr, $data );
		if ( $is_product ) {
			$postarr['meta_input'] = $this->product_meta( $data );
		}

		$post_id = wp_insert_post( wp_slash( $postarr ), true );
		if ( is_wp_error( $post_id ) ) {
			return $post_id;
		}

		// The stored body is the received text after kses plus the plugin's own markup (a
		// review's cards and their JSON-LD, written by the publish hook). Only picture addresses
		// change here, so it is saved as the plugin's own markup: through kses again, a request
		// without unfiltered_html would lose the cards' script and styles.
		$body      = get_post_field( 'post_content', $post_id, 'raw' );
		$localised = $this->localize_content_images( $body, $post_id );
		if ( $localised !== $body ) {
			QV_Product::save_own_markup( $post_id, $localised );
		}
		return $this->finish( $post_id, $data, true );
	}

	/**
	 * Updates the post that already holds the article.
	 *
	 * @param int   $post_id Existing post.
	 * @param array $data    Intake data.
	 * @return array|WP_Error
	 */
	public function update_existing_post( $post_id, array $data ) {
		$this->warnings      = array();
		$this->inline_images = $data['inline_images'];
		$is_product          = 'product' === $data['article_type'];

		if ( $is_product ) {
			foreach ( $this->product_meta( $data ) as $key => $value ) {
				update_post_meta( $post_id, $key, wp_slash( $value ) );
			}
		}
		$body    = $this->localize_content_images( $this->build_body( $data ), $post_id );
		$postarr = array(
			'ID'           => $post_id,
			'post_title'   => $data['title'],
			'post_content' => $body,
			'post_excerpt' => $data['excerpt'],
		);
		if ( '' !== $data['slug'] ) {
			$postarr['post_name'] = $data['slug'];
		}
		if ( '' !== $data['status'] ) {
			$postarr['post_status'] = $data['status'];
			$postarr                = $this->apply_schedule( $postarr, $data );
		}
		$saved = wp_update_post( wp_slash( $postarr ), true );
		if ( is_wp_error( $saved ) ) {
			return $saved;
		}
		return $this->finish( $post_id, $data, false );
	}

	/**
	 * What creation and update share after the post is saved.
	 *
	 * @param int   $post_id Post.
	 * @param array $data    Intake data.
	 * @param bool  $created Whether the post is new.
	 * @return array
	 */
	private function finish( $post_id, array $data, $created ) {
		$is_product = 'product' === $data['article_type'];
		if ( $is_product ) {
			$this->assign_product_category( $post_id, $data['category'] );
		} else {
			$this->assign_categories( $post_id, $data );
			$this->assign_tags( $post_id, $data );
		}
		$cluster = $this->assign_cluster( $post_id, $data );
		$this->write_seo_meta( $post_id, $data );

		update_post_meta( $post_id, '_qv_brief_id', $data['brief_id'] );
		update_post_meta( $post_id, '_qv_site_id', $data['site_id'] );
		update_post_meta( $post_id, '_qv_article_type', '' !== $data['article_type'] ? $data['article_type'] : 'cluster' );
		if ( $created ) {
			update_post_meta( $post_id, '_qv_created_by', 'quorvane' );
			update_post_meta( $post_id, '_qv_created_at', current_time( 'mysql' ) );
		} else {
			update_post_meta( $post_id, '_qv_updated_at', current_time( 'mysql' ) );
		}
		if ( $created || '' !== $data['featured_image_base64'] || '' !== $data['featured_image_url'] ) {
			$this->apply_featured_image( $post_id, $data );
		}

		$links = 0;
		if ( ! $is_product && '1' === (string) get_option( 'qv_auto_internal_linking', '1' ) && $cluster ) {
			$linker = new QV_Internal_Linker();
			$links  = $linker->add_links_for_post( $post_id );
		}
		return array(
			'post_id'              => (int) $post_id,
			'post_status'          => (string) get_post_status( $post_id ),
			'url'                  => get_permalink( $post_id ),
			'cluster'              => $cluster,
			'internal_links_added' => (int) $links,
			'image_warnings'       => $this->get_image_warnings(),
		);
	}

	/**
	 * The partial update of the PUT route: title, body and excerpt only.
	 *
	 * @param int   $post_id Post.
	 * @param array $data    Cleaned fields.
	 * @return true|WP_Error
	 */
	public function update_post( $post_id, array $data ) {
		$this->warnings      = array();
		$this->inline_images = $data['inline_images'];
		$postarr             = array(
			'ID'           => $post_id,
			'post_title'   => $data['title'],
			'post_content' => $this->localize_content_images( $data['content'], $post_id ),
		);
		if ( '' !== $data['excerpt'] ) {
			$postarr['post_excerpt'] = $data['excerpt'];
		}
		$saved = wp_update_post( wp_slash( $postarr ), true );
		return is_wp_error( $saved ) ? $saved : true;
	}

	/**
	 * Body with the model's FAQ removed, markers resolved and the plugin's FAQ block appended.
	 *
	 * @param array $data Intake data.
	 * @return string
	 */
	private function build_body( array $data ) {
		$body  = $this->strip_inline_faq( $data['content'] );
		$body  = $this->resolve_internal_link_placeholders( $body );
		$items = $this->resolve_faq_link_placeholders( $data['faq_items'] );
		return $body . $this->build_faq_html( $items );
	}

	/**
	 * "future" with a date more than 60 s ahead schedules; otherwise the post is published now.
	 *
	 * @param array $postarr Post fields.
	 * @param array $data    Intake data.
	 * @return array
	 */
	private function apply_schedule( array $postarr, array $data ) {
		if ( 'future' !== $postarr['post_status'] ) {
			return self::publish_now_if_dated_later( $postarr );
		}
		$when = '' !== $data['publish_date'] ? strtotime( $data['publish_date'] ) : false;
		if ( false === $when || $when <= time() + 60 ) {
			$postarr['post_status'] = 'publish';
			return self::publish_now_if_dated_later( $postarr );
		}
		$postarr['post_date_gmt'] = gmdate( 'Y-m-d H:i:s', $when );
		$postarr['post_date']     = wp_date( 'Y-m-d H:i:s', $when );
		$postarr['edit_date']     = true;
		return $postarr;
	}

	/**
	 * An existing post that was scheduled keeps its future date on a plain update, and WordPress
	 * then keeps it scheduled; publishing it now moves its date to now.
	 *
	 * @param array $postarr Post fields.
	 * @return array
	 */
	private static function publish_now_if_dated_later( array $postarr ) {
		if ( 'publish' !== $postarr['post_status'] || empty( $postarr['ID'] ) ) {
			return $postarr;
		}
		$existing = get_post( $postarr['ID'] );
		if ( $existing && strtotime( $existing->post_date_gmt . ' UTC' ) > time() ) {
			$postarr['post_date_gmt'] = gmdate( 'Y-m-d H:i:s' );
			$postarr['post_date']     = current_time( 'mysql' );
			$postarr['edit_date']     = true;
		}
		return $postarr;
	}

	/**
	 * Product meta that goes in with the review.
	 *
	 * @param array $data Intake data.
	 * @return array
	 */
	private function product_meta( array $data ) {
		$meta = array(
			'_qv_product_names' => $data['product_names'],
			'_qv_product_count' => count( $data['product_names'] ),
		);
		if ( ! empty( $data['product_features'] ) ) {
			$meta['_qv_product_features'] = is_string( $data['product_features'] ) ? $data['product_features'] : wp_json_encode( $data['product_features'] );
		}
		if ( ! empty( $data['affiliate_links'] ) ) {
			$meta['_qv_affiliate_links'] = wp_json_encode( $data['affiliate_links'] );
		}
		if ( '' !== $data['masterfeed_provider'] ) {
			$meta['_qv_masterfeed_provider'] = $data['masterfeed_provider'];
		}
		return $meta;
	}

	// ---------------------------------------------------------------- terms and meta

	/**
	 * Finds a term by slug form, then by name, or creates it.
	 *
	 * @param string $name     Term name.
	 * @param string $taxonomy Taxonomy.
	 * @return int 0 when it could not be created.
	 */
	private function find_or_create_term( $name, $taxonomy ) {
		$term = get_term_by( 'slug', sanitize_title( $name ), $taxonomy );
		if ( ! $term ) {
			$term = get_term_by( 'name', $name, $taxonomy );
		}
		if ( $term ) {
			return (int) $term->term_id;
		}
		$made = wp_insert_term( $name, $taxonomy, array( 'slug' => sanitize_title( $name ) ) );
		return is_wp_error( $made ) ? 0 : (int) $made['term_id'];
	}

	/**
	 * Categories from `category` and `categories`.
	 *
	 * @param int   $post_id Post.
	 * @param array $data    Intake data.
	 */
	private function assign_categories( $post_id, array $data ) {
		if ( '1' !== (string) get_option( 'qv_auto_categories', '1' ) ) {
			return;
		}
		$names = $data['categories'];
		if ( '' !== $data['category'] ) {
			array_unshift( $names, $data['category'] );
		}
		$ids = array();
		foreach ( $names as $name ) {
			if ( '' === $name ) {
				continue;
			}
			$id = $this->find_or_create_term( $name, 'category' );
			if ( $id ) {
				$ids[] = $id;
			}
		}
		if ( $ids ) {
			wp_set_post_categories( $post_id, array_values( array_unique( $ids ) ) );
		}
	}

	/**
	 * Tags from `tags` and the keywords.
	 *
	 * @param int   $post_id Post.
	 * @param array $data    Intake data.
	 */
	private function assign_tags( $post_id, array $data ) {
		if ( '1' !== (string) get_option( 'qv_auto_tags', '1' ) ) {
			return;
		}
		$tags = array_values( array_filter( $data['tags'], 'strlen' ) );
		$more = array_merge( array( $data['focus_keyword'] ), $data['secondary_keywords'] );
		foreach ( $more as $word ) {
			if ( '' !== $word && ! in_array( $word, $tags, true ) ) {
				$tags[] = $word;
			}
		}
		if ( $tags ) {
			wp_set_post_tags( $post_id, $tags, false );
		}
	}

	/**
	 * The review's product category.
	 *
	 * @param int    $post_id Post.
	 * @param string $name    Category name.
	 */
	private function assign_product_category( $post_id, $name ) {
		if ( '' === $name ) {
			return;
		}
		$id = $this->find_or_create_term( $name, QV_Product::TAXONOMY );
		if ( $id ) {
			wp_set_object_terms( $post_id, array( $id ), QV_Product::TAXONOMY );
		}
	}

	/**
	 * Puts the post in its cluster.
	 *
	 * @param int   $post_id Post.
	 * @param array $data    Intake data.
	 * @return array|null Cluster summary.
	 */
	public function assign_cluster( $post_id, array $data ) {
		if ( '' === $data['cluster_name'] && '' === $data['cluster_slug'] ) {
			return null;
		}
		$slug = '' !== $data['cluster_slug'] ? $data['cluster_slug'] : sanitize_title( $data['cluster_name'] );
		$name = '' !== $data['cluster_name'] ? $data['cluster_name'] : $slug;
		$term = get_term_by( 'slug', $slug, QV_Cluster::TAXONOMY );
		if ( ! $term ) {
			$made = wp_insert_term( $name, QV_Cluster::TAXONOMY, array( 'slug' => $slug ) );
			if ( is_wp_error( $made ) ) {
				return null;
			}
			$term = get_term( $made['term_id'], QV_Cluster::TAXONOMY );
		}
		wp_set_object_terms( $post_id, array( (int) $term->term_id ), QV_Cluster::TAXONOMY );
		if ( 'pillar' === $data['article_type'] ) {
			update_term_meta( $term->term_id, '_qv_pillar_post_id', (int) $post_id );
		}
		return array(
			'id'           => (int) $term->term_id,
			'name'         => $term->name,
			'slug'         => $term->slug,
			'article_type' => $data['article_type'],
		);
	}

	/**
	 * SEO fields; an empty value never clears a stored one.
	 *
	 * @param int   $post_id Post.
	 * @param array $data    Fields.
	 */
	public function write_seo_meta( $post_id, array $data ) {
		$pairs = array(
			'_qv_focus_keyword'     => $data['focus_keyword'],
			'_qv_secondary_keywords' => $data['secondary_keywords'],
			'_qv_meta_title'        => $data['meta_title'],
			'_qv_meta_description'  => $data['meta_description'],
		);
		if ( defined( 'WPSEO_VERSION' ) || class_exists( 'WPSEO_Meta' ) ) {
			$pairs['_yoast_wpseo_title']    = $data['meta_title'];
			$pairs['_yoast_wpseo_focuskw']  = $data['focus_keyword'];
			$pairs['_yoast_wpseo_metadesc'] = $data['meta_description'];
		}
		if ( class_exists( 'RankMath' ) ) {
			$pairs['rank_math_title']         = $data['meta_title'];
			$pairs['rank_math_focus_keyword'] = $data['focus_keyword'];
			$pairs['rank_math_description']   = $data['meta_description'];
		}
		foreach ( $pairs as $key => $value ) {
			if ( ! empty( $value ) ) {
				update_post_meta( $post_id, $key, wp_slash( $value ) );
			}
		}
	}

	// ---------------------------------------------------------------- FAQ and link markers

	/**
	 * Removes the model's own FAQ section and FAQ headings from the body.
	 *
	 * @param string $body Body.
	 * @return string
	 */
	public function strip_inline_faq( $body ) {
		foreach ( array( 'class="faq-section"', 'itemtype="https://schema.org/FAQPage"' ) as $needle ) {
			$from = 0;
			while ( false !== ( $hit = stripos( $body, $needle, $from ) ) ) {
				$start = strrpos( substr( $body, 0, $hit ), '<div' );
				if ( false === $start ) {
					$from = $hit + 1;
					continue;
				}
				$end = self::element_end( $body, $start );
				if ( false === $end ) {
					$from = $hit + 1;
					continue;
				}
				$body = substr( $body, 0, $start ) . substr( $body, $end );
				$from = $start;
			}
		}
		$headings = array_map(
			static function ( $h ) {
				return preg_quote( $h, '/' );
			},
			array_merge( array_values( self::FAQ_HEADINGS ), array( 'FAQ' ) )
		);
		$body     = preg_replace( '/<h2\b[^>]*>\s*(?:' . implode( '|', $headings ) . ')\s*<\/h2>\s*/iu', '', $body );
		$body     = trim( (string) $body );
		return (string) preg_replace( '/(\r?\n){3,}/', "\n\n", $body );
	}

	/**
	 * Turns every link marker into a link to a published post, or into its anchor text.
	 *
	 * @param string $text HTML.
	 * @return string
	 */
	public function resolve_internal_link_placeholders( $text ) {
		return (string) preg_replace_callback(
			'/\[INTERNAL_LINK:\s*([^|\]]+?)\s*\|\s*([^\]]+?)\s*\]/u',
			function ( $m ) {
				$anchor = trim( $m[1] );
				$target = $this->find_post_by_topic( trim( $m[2] ) );
				if ( null === $target ) {
					return esc_html( $anchor );
				}
				return '<a href="' . esc_url( QV_Internal_Linker::stable_url( $target ) ) . '" data-qv-post="' . (int) $target->ID . '">' . esc_html( $anchor ) . '</a>';
			},
			(string) $text
		);
	}

	/**
	 * The address of a published post about a topic, in the form that survives a change of
	 * permalink structure or slug (`QV_Internal_Linker::stable_url`), or "".
	 *
	 * @param string $topic Topic.
	 * @return string
	 */
	public function find_post_url_by_topic( $topic ) {
		$post = $this->find_post_by_topic( $topic );
		return null === $post ? '' : QV_Internal_Linker::stable_url( $post );
	}

	/**
	 * A published post about a topic, or null.
	 *
	 * @param string $topic Topic.
	 * @return WP_Post|null
	 */
	public function find_post_by_topic( $topic ) {
		$base = array(
			'post_type'      => 'post',
			'post_status'    => 'publish',
			'posts_per_page' => 5,
			'no_found_rows'  => true,
		);
		$found = get_posts( array_merge( $base, array( 's' => $topic, 'orderby' => 'relevance' ) ) );
		if ( ! $found ) {
			$found = get_posts(
				array_merge(
					$base,
					array(
						'meta_query' => array( // phpcs:ignore WordPress.DB.SlowDBQuery
							array(
								'key'     => '_qv_focus_keyword',
								'value'   => $topic,
								'compare' => 'LIKE',
							),
						),
					)
				)
			);
		}
		if ( ! $found ) {
			$found = get_posts( array_merge( $base, array( 'name' => sanitize_title( $topic ), 'posts_per_page' => 1 ) ) );
		}
		return $found ? $found[0] : null;
	}

	/**
	 * Moves a trailing marker of an answer onto its anchor's first occurrence, then resolves.
	 *
	 * @param array $items FAQ items.
	 * @return array
	 */
	public function resolve_faq_link_placeholders( $items ) {
		$out = array();
		foreach ( (array) $items as $item ) {
			if ( ! is_array( $item ) ) {
				continue;
			}
			$answer = isset( $item['answer'] ) && is_scalar( $item['answer'] ) ? (string) $item['answer'] : '';
			if ( preg_match( '/^(.*?)\[INTERNAL_LINK:\s*([^|\]]+?)\s*\|\s*([^\]]+?)\s*\]\s*\.?\s*$/su', $answer, $m ) ) {
				$before = rtrim( $m[1] );
				$anchor = trim( $m[2] );
				$topic  = trim( $m[3] );
				$at     = mb_stripos( $before, $anchor );
				if ( false !== $at ) {
					$found  = mb_substr( $before, $at, mb_strlen( $anchor ) );
					$answer = mb_substr( $before, 0, $at ) . '[INTERNAL_LINK: ' . $found . ' | ' . $topic . ']' . mb_substr( $before, $at + mb_strlen( $anchor ) );
				}
			}
			if ( '' !== $answer ) {
				$answer = $this->resolve_internal_link_placeholders( $answer );
			}
			$item['answer'] = $answer;
			$out[]          = $item;
		}
		return $out;
	}

	/**
	 * The language of the FAQ headings.
	 *
	 * @param array $items FAQ items.
	 * @return string
	 */
	private function faq_language( array $items ) {
		$option = (string) get_option( 'qv_content_language', 'auto' );
		if ( '' !== $option && 'auto' !== $option ) {
			return $option;
		}
		$answers = array();
		foreach ( $items as $item ) {
			$answers[] = isset( $item['answer'] ) && is_scalar( $item['answer'] ) ? (string) $item['answer'] : '';
		}
		$text = mb_strtolower( implode( ' ', $answers ) );
		$best = 'nl';
		$top  = 0;
		foreach ( self::LANGUAGE_WORDS as $code => $words ) {
			$count = 0;
			foreach ( $words as $word ) {
				if ( preg_match( '/(?<![\p{L}\p{N}])' . preg_quote( $word, '/' ) . '(?![\p{L}\p{N}])/u', $text ) ) {
					++$count;
				}
			}
			if ( $count > $top ) {
				$top  = $count;
				$best = $code;
			}
		}
		return $best;
	}

	/**
	 * The plugin's FAQ block: a jump list and a schema.org FAQPage section.
	 *
	 * @param array $items FAQ items.
	 * @return string
	 */
	public function build_faq_html( array $items ) {
		if ( ! $items ) {
			return '';
		}
		$code    = $this->faq_language( $items );
		$heading = self::FAQ_HEADINGS[ $code ] ?? self::FAQ_HEADINGS['en'];
		$list    = "\n" . '<div class="faq-summary"><h2>' . esc_html( $heading ) . '</h2><ul class="faq-list">';
		$section = "\n" . '<div class="faq-section" itemscope itemtype="https://schema.org/FAQPage">';
		foreach ( array_values( $items ) as $index => $item ) {
			$i        = $index + 1;
			$question = isset( $item['question'] ) && is_scalar( $item['question'] ) ? (string) $item['question'] : '';
			$answer   = isset( $item['answer'] ) && is_scalar( $item['answer'] ) ? (string) $item['answer'] : '';
			if ( '' === $question ) {
				continue;
			}
			$list .= '<li><a href="#faq-' . $i . '">' . esc_html( $question ) . '</a></li>';
			if ( '' === $answer ) {
				continue;
			}
			$section .= '<div id="faq-' . $i . '" itemscope itemprop="mainEntity" itemtype="https://schema.org/Question">'
				. '<h3 itemprop="name">' . esc_html( $question ) . '</h3>'
				. '<div itemscope itemprop="acceptedAnswer" itemtype="https://schema.org/Answer">'
				. '<p itemprop="text">' . wp_kses_post( $answer ) . '</p></div></div>';
		}
		return $list . '</ul></div>' . $section . '</div>';
	}

	// ---------------------------------------------------------------- pictures

	/**
	 * Adds a picture warning once.
	 *
	 * @param string $text Warning.
	 */
	private function warn( $text ) {
		if ( ! in_array( $text, $this->warnings, true ) ) {
			$this->warnings[] = $text;
		}
		error_log( '[quorvane] image problem: ' . $text ); // phpcs:ignore WordPress.PHP.DevelopmentFunctions
	}

	/**
	 * The picture warnings of this article.
	 *
	 * @return string[]
	 */
	public function get_image_warnings() {
		return $this->warnings;
	}

	/**
	 * Stores the body's pictures in the media library and points the body at them.
	 *
	 * @param string $body    Body.
	 * @param int    $post_id Post.
	 * @return string
	 */
	public function localize_content_images( $body, $post_id ) {
		if ( false !== stripos( $body, 'data:image/' ) ) {
			list( $body, $more ) = QV_Inline_Images::extract( $body );
			// Placeholders restart at 0 per extraction; give later ones their own names.
			foreach ( $more as $placeholder => $uri ) {
				$name = $placeholder;
				if ( isset( $this->inline_images[ $name ] ) ) {
					$name = QV_Inline_Images::PREFIX . 'r' . substr( $placeholder, strlen( QV_Inline_Images::PREFIX ) );
					$body = str_replace( '"' . $placeholder . '"', '"' . $name . '"', $body );
				}
				$this->inline_images[ $name ] = $uri;
			}
		}
		if ( ! preg_match_all( '/<img\s[^>]*>/i', $body, $found ) ) {
			return $body;
		}
		$home_host = wp_parse_url( home_url(), PHP_URL_HOST );
		foreach ( array_unique( $found[0] ) as $tag ) {
			if ( ! preg_match( '/\ssrc=(["\'])(.*?)\1/i', $tag, $m ) ) {
				continue;
			}
			$src = $m[2];
			if ( isset( $this->inline_images[ $src ] ) || 0 === stripos( $src, 'data:image/' ) ) {
				$uri = $this->inline_images[ $src ] ?? $src;
				$alt = preg_match( '/\salt=(["\'])(.*?)\1/i', $tag, $a ) ? html_entity_decode( $a[2], ENT_QUOTES ) : '';
				$id  = $this->sideload_data_uri( $uri, $post_id, $alt );
				if ( is_wp_error( $id ) ) {
					$this->warn( 'An image in the article could not be stored in the media library and was left out: ' . $id->get_error_message() );
					$body = str_replace( $tag, '', $body );
				} else {
					$new  = str_replace( $m[0], ' src="' . esc_url( wp_get_attachment_url( $id ) ) . '"', $tag );
					$body = str_replace( $tag, $new, $body );
				}
				continue;
			}
			$src_url = html_entity_decode( $src, ENT_QUOTES );
			$host    = wp_parse_url( $src_url, PHP_URL_HOST );
			if ( empty( $host ) || strtolower( $host ) === strtolower( (string) $home_host ) ) {
				continue;
			}
			$alt = preg_match( '/\salt=(["\'])(.*?)\1/i', $tag, $a ) ? $a[2] : '';
			$id  = $this->download_and_convert_to_webp( $src_url, $post_id, $alt );
			if ( is_wp_error( $id ) ) {
				$this->warn( 'An image in the article could not be downloaded and still points to ' . $src_url . ': ' . $id->get_error_message() );
				continue;
			}
			$local = wp_get_attachment_url( $id );
			$new   = str_replace( $src, esc_url( $local ), $tag );
			if ( preg_match( '/\ssrcset=(["\'])(.*?)\1/i', $new, $s ) ) {
				$srcset = str_replace( preg_replace( '/\.[^.\/]*$/', '', $src ), preg_replace( '/\.[^.\/]*$/', '', $local ), $s[2] );
				if ( false !== stripos( $srcset, $host ) ) {
					$new = preg_replace( '/\s(srcset|sizes)=(["\']).*?\2/i', '', $new );
				} else {
					$new = str_replace( $s[0], ' srcset="' . $srcset . '"', $new );
				}
			}
			$body = str_replace( $tag, $new, $body );
		}
		return $body;
	}

	/**
	 * The admin-side file and media functions, which REST requests do not load.
	 */
	private static function load_media_api() {
		require_once ABSPATH . 'wp-admin/includes/file.php';
		require_once ABSPATH . 'wp-admin/includes/media.php';
		require_once ABSPATH . 'wp-admin/includes/image.php';
	}

	/**
	 * Stores a data URI as an attachment.
	 *
	 * @param string $uri     Data URI.
	 * @param int    $post_id Post.
	 * @param string $alt     Alternative text.
	 * @return int|WP_Error
	 */
	public function sideload_data_uri( $uri, $post_id, $alt ) {
		self::load_media_api();
		$decoded = QV_Inline_Images::decode( $uri );
		if ( null === $decoded ) {
			return new WP_Error( 'qv_decode', 'Could not decode image data' );
		}
		list( $bytes, $ext ) = $decoded;
		$tmp                 = wp_tempnam( 'qv-image' );
		if ( ! $tmp || false === file_put_contents( $tmp, $bytes ) ) { // phpcs:ignore WordPress.WP.AlternativeFunctions
			return new WP_Error( 'qv_tmp', 'Could not write a temporary file' );
		}
		return $this->process_tmp_image( $tmp, 'article-image-' . substr( md5( $bytes ), 0, 8 ), $ext, $post_id, $alt );
	}

	/**
	 * Downloads a picture (public addresses only, 30 s) and stores it; retries three times.
	 *
	 * @param string $url     Picture address.
	 * @param int    $post_id Post.
	 * @param string $alt     Alternative text.
	 * @return int|WP_Error
	 */
	public function download_and_convert_to_webp( $url, $post_id, $alt ) {
		$tmp = null;
		for ( $try = 0; $try < 4; $try++ ) {
			if ( $try > 0 ) {
				sleep( $try );
			}
			$tmp = self::download( $url );
			if ( ! is_wp_error( $tmp ) ) {
				break;
			}
		}
		if ( is_wp_error( $tmp ) ) {
			return $tmp;
		}
		$path = (string) wp_parse_url( $url, PHP_URL_PATH );
		$file = sanitize_file_name( pathinfo( $path, PATHINFO_FILENAME ) );
		$ext  = strtolower( pathinfo( $path, PATHINFO_EXTENSION ) );
		return $this->process_tmp_image( $tmp, '' !== $file ? $file : 'image', '' !== $ext ? $ext : 'jpg', $post_id, $alt );
	}

	/**
	 * One download to a temporary file, refusing private and loopback targets.
	 *
	 * @param string $url Address.
	 * @return string|WP_Error Temporary file.
	 */
	private static function download( $url ) {
		self::load_media_api();
		$tmp = wp_tempnam( 'qv-download' );
		if ( ! $tmp ) {
			return new WP_Error( 'qv_tmp', 'Could not write a temporary file' );
		}
		$response = wp_safe_remote_get(
			$url,
			array(
				'timeout'  => 30,
				'stream'   => true,
				'filename' => $tmp,
			)
		);
		if ( is_wp_error( $response ) ) {
			wp_delete_file( $tmp );
			return $response;
		}
		$code = (int) wp_remote_retrieve_response_code( $response );
		if ( $code < 200 || $code > 299 ) {
			wp_delete_file( $tmp );
			return new WP_Error( 'qv_http', 'HTTP ' . $code );
		}
		return $tmp;
	}

	/**
	 * Converts (when wanted) and adds a temporary picture to the media library.
	 *
	 * @param string $tmp     Temporary file.
	 * @param string $base    Base name.
	 * @param string $ext     Extension.
	 * @param int    $post_id Post.
	 * @param string $alt     Alternative text.
	 * @return int|WP_Error
	 */
	public function process_tmp_image( $tmp, $base, $ext, $post_id, $alt ) {
		self::load_media_api();

		// A picture stored before (the same bytes, sent again with a re-published article) is
		// used again, so that every re-sending does not add a copy to the media library.
		$hash  = (string) hash_file( 'sha256', $tmp );
		$again = '' !== $hash ? self::attachment_with_hash( $hash ) : 0;
		if ( $again ) {
			wp_delete_file( $tmp );
			if ( '' !== $alt ) {
				update_post_meta( $again, '_wp_attachment_image_alt', wp_slash( $alt ) );
			}
			return $again;
		}

		// Only raster pictures are stored, whatever the name or the data URI claims.
		$info = @getimagesize( $tmp ); // phpcs:ignore WordPress.PHP.NoSilencedErrors
		if ( ! $info || ! in_array( $info['mime'], self::RASTER_MIMES, true ) ) {
			wp_delete_file( $tmp );
			return new WP_Error( 'qv_type', 'The file is not a supported picture' );
		}
		$ext   = self::extension_for( $info['mime'], $ext );
		$using = $tmp;
		$webp  = '';
		if ( '1' === (string) get_option( 'qv_convert_webp', '1' ) && 'image/webp' !== $info['mime'] && wp_image_editor_supports( array( 'mime_type' => 'image/webp' ) ) ) {
			$editor = wp_get_image_editor( $tmp );
			if ( ! is_wp_error( $editor ) ) {
				$saved = $editor->save( $tmp . '.webp', 'image/webp' );
				if ( ! is_wp_error( $saved ) && file_exists( $tmp . '.webp' ) ) {
					$webp  = $tmp . '.webp';
					$using = $webp;
				}
			}
		}
		$store_ext = ( '' !== $webp || 'image/webp' === $info['mime'] ) ? 'webp' : $ext;
		$id        = $this->sideload( $using, $base . '.' . $store_ext, $post_id, $alt );
		if ( is_wp_error( $id ) && '' !== $webp && file_exists( $tmp ) ) {
			wp_delete_file( $webp );
			$webp = '';
			$id   = $this->sideload( $tmp, $base . '.' . $ext, $post_id, $alt );
		} elseif ( ! is_wp_error( $id ) && '' !== $webp ) {
			wp_delete_file( $tmp );
		}
		if ( is_wp_error( $id ) ) {
			foreach ( array( $tmp, $webp ) as $left ) {
				if ( '' !== $left && file_exists( $left ) ) {
					wp_delete_file( $left );
				}
			}
			return $id;
		}
		if ( '' !== $alt ) {
			update_post_meta( $id, '_wp_attachment_image_alt', wp_slash( $alt ) );
		}
		if ( '' !== $hash ) {
			update_post_meta( $id, self::SOURCE_HASH_META, $hash );
		}
		return (int) $id;
	}

	/**
	 * The attachment that was stored from these picture bytes and whose file is still there; 0
	 * when there is none.
	 *
	 * @param string $hash SHA-256 of the bytes as received.
	 * @return int
	 */
	private static function attachment_with_hash( $hash ) {
		$ids = get_posts(
			array(
				'post_type'              => 'attachment',
				'post_status'            => 'inherit',
				'posts_per_page'         => 5,
				'fields'                 => 'ids',
				'orderby'                => 'ID',
				'order'                  => 'ASC',
				'no_found_rows'          => true,
				'update_post_term_cache' => false,
				'meta_query'             => array( // phpcs:ignore WordPress.DB.SlowDBQuery
					array(
						'key'   => self::SOURCE_HASH_META,
						'value' => $hash,
					),
				),
			)
		);
		foreach ( $ids as $id ) {
			$file = get_attached_file( $id );
			if ( $file && file_exists( $file ) ) {
				return (int) $id;
			}
		}
		return 0;
	}

	/**
	 * The extension that matches a picture type.
	 *
	 * @param string $mime     MIME type.
	 * @param string $fallback Given extension.
	 * @return string
	 */
	private static function extension_for( $mime, $fallback ) {
		$map = array(
			'image/jpeg' => 'jpg',
			'image/png'  => 'png',
			'image/gif'  => 'gif',
			'image/webp' => 'webp',
			'image/avif' => 'avif',
			'image/bmp'  => 'bmp',
		);
		return $map[ $mime ] ?? $fallback;
	}

	/**
	 * Adds one file to the media library; the file is moved, not copied.
	 *
	 * @param string $file    File.
	 * @param string $name    Stored name.
	 * @param int    $post_id Post.
	 * @param string $alt     Title of the attachment.
	 * @return int|WP_Error
	 */
	private function sideload( $file, $name, $post_id, $alt ) {
		$array = array(
			'name'     => $name,
			'tmp_name' => $file,
		);
		return media_handle_sideload( $array, $post_id, '' !== $alt ? $alt : null );
	}

	/**
	 * The featured picture: the data URI first, then the address.
	 *
	 * @param int   $post_id Post.
	 * @param array $data    Intake data.
	 */
	public function apply_featured_image( $post_id, array $data ) {
		$alt = '' !== $data['featured_image_alt'] ? $data['featured_image_alt'] : $data['title'];
		if ( '' !== $data['featured_image_base64'] ) {
			$id = $this->sideload_data_uri( $data['featured_image_base64'], $post_id, $alt );
			if ( ! is_wp_error( $id ) ) {
				set_post_thumbnail( $post_id, $id );
				return;
			}
			$this->warn( 'Featured image could not be stored in the media library: ' . $id->get_error_message() );
		}
		if ( '' !== $data['featured_image_url'] ) {
			$id = $this->download_and_convert_to_webp( $data['featured_image_url'], $post_id, $alt );
			if ( is_wp_error( $id ) ) {
				$this->warn( 'Featured image could not be downloaded from ' . $data['featured_image_url'] . ': ' . $id->get_error_message() );
				return;
			}
			set_post_thumbnail( $post_id, $id );
		}
	}

	// ---------------------------------------------------------------- price updates

	/**
	 * Refreshes only the shop buttons and JSON-LD of a review's cards.
	 *
	 * @param int   $post_id Post.
	 * @param array $links   EAN => network => offer.
	 * @return array|WP_Error
	 */
	public function update_product_prices( $post_id, array $links ) {
		$now = current_time( 'mysql' );
		update_post_meta( $post_id, '_qv_affiliate_links', wp_slash( wp_json_encode( $links ) ) );
		update_post_meta( $post_id, '_qv_prices_updated_at', $now );

		$content = get_post_field( 'post_content', $post_id, 'raw' );
		$fresh   = $this->refresh_price_content( $post_id, $content, $links );
		if ( $fresh !== $content ) {
			$saved = QV_Product::save_own_markup( $post_id, $fresh );
			if ( is_wp_error( $saved ) ) {
				return $saved;
			}
		}
		update_post_meta(
			$post_id,
			'_qv_price_data',
			wp_slash(
				wp_json_encode(
					array(
						'links'      => $links,
						'updated_at' => $now,
					)
				)
			)
		);
		return array(
			'post_id'        => (int) $post_id,
			'url'            => get_permalink( $post_id ),
			'prices_updated' => true,
		);
	}

	/**
	 * The content with new shop sections and JSON-LD.
	 *
	 * @param int    $post_id Post.
	 * @param string $content Content.
	 * @param array  $links   Incoming links.
	 * @return string
	 */
	private function refresh_price_content( $post_id, $content, array $links ) {
		$names = get_post_meta( $post_id, '_qv_product_names', true );
		if ( ! is_array( $names ) || ! $names ) {
			return $content;
		}
		$eans     = array_keys( $links );
		$features = QV_Product::features_by_name( $post_id );
		foreach ( array_values( $names ) as $i => $name ) {
			$name = trim( (string) $name );
			$ean  = $eans[ $i ] ?? null;
			if ( null === $ean || ! isset( $links[ $ean ] ) || ! is_array( $links[ $ean ] ) ) {
				continue;
			}
			$product_links = $links[ $ean ];
			$feature       = $features[ mb_strtolower( $name ) ] ?? array();
			$schema        = QV_Product::build_product_schema( $name, $feature, $product_links );

			// The name is looked up as the JSON-LD encoder wrote it.
			$encoded = QV_Product::json( $name );
			$pattern = '/<script type="application\/ld\+json">\s*\{[^}]*"name"\s*:\s*' . preg_quote( $encoded, '/' ) . '.*?\}<\/script>/s';
			$content = preg_replace_callback(
				$pattern,
				static function () use ( $schema ) {
					return $schema;
				},
				$content
			);

			$shop    = QV_Product::shop_section( $product_links );
			$content = self::replace_card_shop( $content, $name, $shop );
		}
		return $content;
	}

	/**
	 * Replaces the shop section of the product's card (and of identical copies of that card).
	 *
	 * @param string $content Content.
	 * @param string $name    Product name.
	 * @param string $shop    New shop section.
	 * @return string
	 */
	private static function replace_card_shop( $content, $name, $shop ) {
		$card_open = '<div class="qv-product-card"';
		$shop_open = QV_Product::SHOP_OPEN;
		$escaped   = esc_html( $name );
		$pos       = 0;
		while ( false !== ( $start = strpos( $content, $card_open, $pos ) ) ) {
			$next       = strpos( $content, $card_open, $start + 1 );
			$card_end   = self::element_end( $content, $start );
			$limit      = false === $card_end ? ( false === $next ? strlen( $content ) : $next ) : $card_end;
			$shop_start = strpos( $content, $shop_open, $start );
			if ( false === $shop_start || $shop_start >= $limit ) {
				$pos = $start + 1;
				continue;
			}
			$name_at = strpos( $content, $escaped, $start );
			if ( false === $name_at || $name_at >= $shop_start ) {
				$pos = $start + 1;
				continue;
			}
			$shop_end = self::element_end( $content, $shop_start );
			if ( false === $shop_end || $shop_end > $limit ) {
				return $content;
			}
			$old_card = substr( $content, $start, $limit - $start );
			$new_card = substr( $content, $start, $shop_start - $start ) . $shop . substr( $content, $shop_end, $limit - $shop_end );
			return str_replace( $old_card, $new_card, $content );
		}
		return $content;
	}

	/**
	 * The offset just after the `</div>` that closes the div starting at $start (tags in any
	 * letter case).
	 *
	 * @param string $html  HTML.
	 * @param int    $start Offset of "<div".
	 * @return int|false
	 */
	private static function element_end( $html, $start ) {
		$depth = 0;
		$pos   = $start;
		while ( true ) {
			$open  = stripos( $html, '<div', $pos );
			$close = stripos( $html, '</div>', $pos );
			if ( false === $close ) {
				return false;
			}
			if ( false !== $open && $open < $close ) {
				++$depth;
				$pos = $open + 4;
				continue;
			}
			--$depth;
			$pos = $close + 6;
			if ( 0 === $depth ) {
				return $pos;
			}
		}
	}
}
