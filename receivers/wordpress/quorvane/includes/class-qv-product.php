<?php
/**
 * Product reviews: their post type, product cards with shop buttons and JSON-LD, and the grid.
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}

/**
 * Product reviews and cards.
 */
class QV_Product {

	const POST_TYPE = 'qv_product_review';
	const TAXONOMY  = 'qv_product_category';
	const SHOP_OPEN = '<div style="margin-top:16px;padding-top:16px;border-top:1px solid #e5e7eb;">';
	// Around each card: WordPress's Custom HTML block.
	const BLOCK_OPEN  = "\n<!-- wp:html -->\n";
	const BLOCK_CLOSE = "\n<!-- /wp:html -->\n";

	const PROVIDERS = array(
		'bolcom'       => array( 'Bol.com', '#0000A4', '#00007a' ),
		'amazon'       => array( 'Amazon', '#FF9900', '#e68a00' ),
		'tradetracker' => array( 'TradeTracker', '#059669', '#047857' ),
		'daisycon'     => array( 'Daisycon', '#ea580c', '#c2410c' ),
		'awin'         => array( 'Awin', '#2196F3', '#1976D2' ),
		'cj'           => array( 'CJ', '#003B5C', '#002a42' ),
		'ebay'         => array( 'eBay', '#E53238', '#c62828' ),
		'rakuten'      => array( 'Rakuten', '#BF0000', '#990000' ),
		'webgains'     => array( 'Webgains', '#6C2BD9', '#5521b5' ),
		'impact'       => array( 'Impact', '#FF6B35', '#e55a2b' ),
	);

	/**
	 * Registers the review post type.
	 */
	public static function register_post_type() {
		register_post_type(
			self::POST_TYPE,
			array(
				'public'       => true,
				'has_archive'  => true,
				'show_in_rest' => true,
				'show_in_menu' => false,
				'supports'     => array( 'title', 'editor', 'excerpt', 'thumbnail', 'custom-fields' ),
				'rewrite'      => array(
					'slug'       => 'product-reviews',
					'with_front' => false,
				),
				'menu_icon'    => 'dashicons-star-filled',
				'labels'       => array(
					'name'               => __( 'Product Reviews', 'quorvane' ),
					'singular_name'      => __( 'Product Review', 'quorvane' ),
					'add_new'            => __( 'Add New', 'quorvane' ),
					'add_new_item'       => __( 'Add New Product Review', 'quorvane' ),
					'edit_item'          => __( 'Edit Product Review', 'quorvane' ),
					'new_item'           => __( 'New Product Review', 'quorvane' ),
					'view_item'          => __( 'View Product Review', 'quorvane' ),
					'search_items'       => __( 'Search Product Reviews', 'quorvane' ),
					'not_found'          => __( 'No product reviews found', 'quorvane' ),
					'not_found_in_trash' => __( 'No product reviews found in trash', 'quorvane' ),
					'all_items'          => __( 'All Product Reviews', 'quorvane' ),
					'menu_name'          => __( 'Product Reviews', 'quorvane' ),
				),
			)
		);
	}

	/**
	 * Registers the product categories.
	 */
	public static function register_taxonomy() {
		register_taxonomy(
			self::TAXONOMY,
			self::POST_TYPE,
			array(
				'hierarchical'      => true,
				'public'            => true,
				'show_ui'           => true,
				'show_admin_column' => true,
				'show_in_rest'      => true,
				'rewrite'           => array( 'slug' => 'product-category' ),
				'labels'            => array(
					'name'              => __( 'Product Categories', 'quorvane' ),
					'singular_name'     => __( 'Product Category', 'quorvane' ),
					'search_items'      => __( 'Search Product Categories', 'quorvane' ),
					'all_items'         => __( 'All Product Categories', 'quorvane' ),
					'parent_item'       => __( 'Parent Product Category', 'quorvane' ),
					'parent_item_colon' => __( 'Parent Product Category:', 'quorvane' ),
					'edit_item'         => __( 'Edit Product Category', 'quorvane' ),
					'update_item'       => __( 'Update Product Category', 'quorvane' ),
					'add_new_item'      => __( 'Add New Product Category', 'quorvane' ),
					'new_item_name'     => __( 'New Product Category Name', 'quorvane' ),
					'menu_name'         => __( 'Product Categories', 'quorvane' ),
				),
			)
		);
	}

	/**
	 * Registers the review meta.
	 */
	public static function register_meta() {
		$auth = static function () {
			return current_user_can( 'edit_posts' );
		};
		$keys = array(
			'_qv_product_names'       => 'array',
			'_qv_product_count'       => 'integer',
			'_qv_product_features'    => 'string',
			'_qv_affiliate_links'     => 'string',
			'_qv_masterfeed_provider' => 'string',
		);
		foreach ( $keys as $key => $kind ) {
			register_post_meta(
				self::POST_TYPE,
				$key,
				array(
					'type'          => $kind,
					'single'        => true,
					'show_in_rest'  => 'array' === $kind ? array( 'schema' => array( 'type' => 'array', 'items' => array( 'type' => 'string' ) ) ) : true,
					'auth_callback' => $auth,
				)
			);
		}
	}

	/**
	 * Registers the review grid shortcode.
	 */
	public static function register_shortcode() {
		add_shortcode( 'qv_product_reviews', array( __CLASS__, 'render_shortcode' ) );
	}

	/**
	 * JSON as the cards write it: Unicode and slashes as they are, "<" and ">" escaped so no
	 * text can close the script element.
	 *
	 * @param mixed $value Value.
	 * @return string
	 */
	public static function json( $value ) {
		return (string) wp_json_encode( $value, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES | JSON_HEX_TAG );
	}

	/**
	 * Saves markup the plugin generated itself; kses stays on for everything received.
	 *
	 * @param int    $post_id Post.
	 * @param string $content Content.
	 * @return int|WP_Error
	 */
	public static function save_own_markup( $post_id, $content ) {
		$had_kses = false !== has_filter( 'content_save_pre', 'wp_filter_post_kses' );
		if ( $had_kses ) {
			kses_remove_filters();
		}
		remove_action( 'publish_qv_product_review', array( __CLASS__, 'on_product_publish' ), 15 );
		remove_action( 'publish_post', array( 'QV_Internal_Linker', 'on_post_publish' ), 20 );
		try {
			return wp_update_post(
				wp_slash(
					array(
						'ID'           => $post_id,
						'post_content' => $content,
					)
				),
				true
			);
		} finally {
			add_action( 'publish_qv_product_review', array( __CLASS__, 'on_product_publish' ), 15, 2 );
			add_action( 'publish_post', array( 'QV_Internal_Linker', 'on_post_publish' ), 20, 2 );
			if ( $had_kses ) {
				kses_init_filters();
			}
		}
	}

	/**
	 * Stored features, indexed by trimmed lower-case product name.
	 *
	 * @param int $post_id Post.
	 * @return array
	 */
	public static function features_by_name( $post_id ) {
		$list = json_decode( (string) get_post_meta( $post_id, '_qv_product_features', true ), true );
		$out  = array();
		foreach ( is_array( $list ) ? $list : array() as $item ) {
			if ( is_array( $item ) && isset( $item['product_name'] ) ) {
				$out[ mb_strtolower( trim( (string) $item['product_name'] ) ) ] = $item;
			}
		}
		return $out;
	}

	/**
	 * Replaces the product markers of a published review by cards.
	 *
	 * @param int     $post_id Post.
	 * @param WP_Post $post    Post.
	 */
	public static function on_product_publish( $post_id, $post ) {
		if ( ! $post || self::POST_TYPE !== $post->post_type || false === strpos( $post->post_content, '[PRODUCT_BLOCK:' ) ) {
			return;
		}
		$features = self::features_by_name( $post_id );
		$links    = json_decode( (string) get_post_meta( $post_id, '_qv_affiliate_links', true ), true );
		$links    = is_array( $links ) ? $links : array();
		$eans     = array_keys( $links );
		$names    = get_post_meta( $post_id, '_qv_product_names', true );
		$ean_of   = array();
		foreach ( is_array( $names ) ? array_values( $names ) : array() as $i => $name ) {
			if ( isset( $eans[ $i ] ) ) {
				$ean_of[ mb_strtolower( trim( (string) $name ) ) ] = $eans[ $i ];
			}
		}
		$body    = $post->post_content;
		$content = preg_replace_callback(
			'/\[PRODUCT_BLOCK:\s*([^\]]+)\]/u',
			static function ( $m ) use ( $features, $links, $ean_of, $body ) {
				$name    = trim( $m[1][0] );
				$key     = mb_strtolower( $name );
				$ean     = $ean_of[ $key ] ?? null;
				$product = ( null !== $ean && isset( $links[ $ean ] ) && is_array( $links[ $ean ] ) ) ? $links[ $ean ] : array();
				$block   = self::card_block( self::render_card( $name, $features[ $key ] ?? array(), $product ) );
				// A marker in a paragraph: the paragraph is closed before the card and opened again after it.
				$open = self::open_paragraph( $body, $m[0][1] );
				return null === $open ? $block : '</p>' . $block . $open;
			},
			$body,
			-1,
			$count,
			PREG_OFFSET_CAPTURE
		);
		// The paragraphs left empty by that: the marker's own.
		$content = preg_replace( '#<p(?:\s[^>]*)?>\s*</p>(\s*' . preg_quote( self::BLOCK_OPEN, '#' ) . ')#i', '$1', $content );
		$content = preg_replace( '#(' . preg_quote( self::BLOCK_CLOSE, '#' ) . '\s*)<p(?:\s[^>]*)?>\s*</p>#i', '$1', $content );
		self::save_own_markup( $post_id, $content );
	}

	/**
	 * A card with its JSON-LD as a block of its own: WordPress's Custom HTML block. A body that
	 * holds blocks is shown as the block editor's posts are, without the paragraph filter
	 * (wpautop), which would otherwise put the script in a paragraph and paragraphs inside the
	 * card; the bodies the program sends are HTML with paragraphs of their own.
	 *
	 * @param string $card The card's markup.
	 * @return string
	 */
	private static function card_block( $card ) {
		return self::BLOCK_OPEN . $card . self::BLOCK_CLOSE;
	}

	/**
	 * The opening tag of the paragraph still open at $offset of $html, or null outside one.
	 *
	 * @param string $html   HTML.
	 * @param int    $offset Byte offset.
	 * @return string|null
	 */
	private static function open_paragraph( $html, $offset ) {
		if ( ! preg_match_all( '#<(/?)p(?:\s[^>]*)?>#i', substr( $html, 0, $offset ), $tags, PREG_SET_ORDER ) ) {
			return null;
		}
		$last = end( $tags );
		return '' === $last[1] ? $last[0] : null;
	}

	/**
	 * Label and colours of a network.
	 *
	 * @param string $key Network key.
	 * @return array{0:string,1:string,2:string}
	 */
	public static function get_provider_style( $key ) {
		return self::PROVIDERS[ $key ] ?? array( ucfirst( (string) $key ), '#6b7280', '#4b5563' );
	}

	/**
	 * A price as the buttons show it: €1.299,00.
	 *
	 * @param float  $price    Price.
	 * @param string $currency Currency code.
	 * @return string
	 */
	public static function format_price( $price, $currency ) {
		$symbols = array(
			'EUR' => '€',
			'GBP' => '£',
			'USD' => '$',
			'BRL' => 'R$',
			'MXN' => 'MX$',
		);
		$symbol  = $symbols[ $currency ] ?? $currency . ' ';
		return $symbol . number_format( (float) $price, 2, ',', '.' );
	}

	/**
	 * The shop section of a card ("" without links).
	 *
	 * @param array $links Network => offer.
	 * @return string
	 */
	public static function shop_section( array $links ) {
		if ( ! $links ) {
			return '';
		}
		$html = self::SHOP_OPEN
			. '<strong style="font-size:13px;color:#6b7280;text-transform:uppercase;letter-spacing:0.5px;display:block;margin-bottom:8px;">' . esc_html__( 'Buy at', 'quorvane' ) . '</strong>'
			. '<div style="display:flex;gap:8px;flex-wrap:wrap;">';
		foreach ( $links as $network => $offer ) {
			if ( ! is_array( $offer ) || empty( $offer['url'] ) ) {
				continue;
			}
			list( $label, $colour, $hover ) = self::get_provider_style( (string) $network );
			$price                          = isset( $offer['price'] ) ? (float) $offer['price'] : 0.0;
			$text                           = $label;
			if ( $price > 0 ) {
				$text .= ' - ' . self::format_price( $price, ! empty( $offer['currency'] ) ? (string) $offer['currency'] : 'EUR' );
			}
			$html .= '<a href="' . esc_url( (string) $offer['url'] ) . '" target="_blank" rel="nofollow sponsored noopener"'
				. ' style="display:inline-flex;align-items:center;gap:6px;padding:8px 16px;border-radius:8px;background:' . esc_attr( $colour ) . ';color:#fff;font-size:14px;font-weight:600;text-decoration:none;transition:background 0.2s;"'
				. ' onmouseover="this.style.background=\'' . esc_attr( $hover ) . '\'" onmouseout="this.style.background=\'' . esc_attr( $colour ) . '\'">'
				. esc_html( $text ) . '</a>';
		}
		return $html . '</div></div>';
	}

	/**
	 * Stars for a rating out of 10.
	 *
	 * @param float $rating Rating.
	 * @return string
	 */
	public static function render_stars( $rating ) {
		$stars = round( $rating / 2, 1 );
		$full  = (int) floor( $stars );
		$frac  = $stars - $full;
		$half  = $frac >= 0.3 && $frac < 0.8;
		$html  = '';
		for ( $i = 0; $i < $full; $i++ ) {
			$html .= '<span style="color:#f59e0b;font-size:18px;">&#9733;</span>';
		}
		if ( $half ) {
			$html .= '<span style="position:relative;display:inline-block;color:#d1d5db;font-size:18px;">&#9733;<span style="position:absolute;left:0;top:0;width:50%;overflow:hidden;color:#f59e0b;">&#9733;</span></span>';
		}
		for ( $i = $full + ( $half ? 1 : 0 ); $i < 5; $i++ ) {
			$html .= '<span style="color:#d1d5db;font-size:18px;">&#9733;</span>';
		}
		return $html;
	}

	/**
	 * One product card, followed by its JSON-LD.
	 *
	 * @param string $name     Product name.
	 * @param array  $features Features.
	 * @param array  $links    Network => offer.
	 * @return string
	 */
	public static function render_card( $name, array $features, array $links ) {
		$rating  = isset( $features['rating'] ) ? (float) $features['rating'] : 0.0;
		$verdict = isset( $features['verdict'] ) ? (string) $features['verdict'] : '';
		$html    = '<div class="qv-product-card" style="border:1px solid #e5e7eb;border-radius:12px;padding:20px 24px;margin:24px 0;background:#fafafa;">'
			. '<div style="display:flex;align-items:center;justify-content:space-between;gap:12px;margin-bottom:12px;flex-wrap:wrap;">'
			. '<h4 style="margin:0;font-size:18px;color:#1f2937;">' . esc_html( $name ) . '</h4>';
		if ( $rating > 0 ) {
			$colour = $rating >= 8 ? '#059669' : ( $rating >= 6 ? '#f59e0b' : '#dc2626' );
			$html  .= '<span style="background:' . $colour . ';color:#fff;font-size:16px;font-weight:700;padding:4px 12px;border-radius:8px;white-space:nowrap;">' . esc_html( number_format( $rating, 1, '.', '' ) ) . '/10</span>';
		}
		$html .= '</div>';
		if ( $rating > 0 || '' !== $verdict ) {
			$html .= '<div style="margin-bottom:14px;">';
			if ( $rating > 0 ) {
				$html .= '<div style="margin-bottom:4px;">' . self::render_stars( $rating ) . '</div>';
			}
			if ( '' !== $verdict ) {
				$html .= '<p style="margin:0;font-size:15px;font-style:italic;color:#4b5563;">' . esc_html( $verdict ) . '</p>';
			}
			$html .= '</div>';
		}
		$heading = static function ( $text, $colour ) {
			return '<strong style="color:' . $colour . ';font-size:13px;text-transform:uppercase;letter-spacing:0.5px;">' . esc_html( $text ) . '</strong>';
		};
		$specs   = isset( $features['key_specs'] ) && is_array( $features['key_specs'] ) ? $features['key_specs'] : array();
		if ( $specs ) {
			$html .= '<div style="margin-bottom:12px;">' . $heading( __( 'Key Specifications', 'quorvane' ), '#6b7280' ) . '<ul style="list-style:disc;margin:6px 0 0 20px;padding:0;">';
			foreach ( $specs as $spec => $value ) {
				$html .= '<li style="font-size:14px;color:#374151;"><strong>' . esc_html( (string) $spec ) . ':</strong> ' . esc_html( is_scalar( $value ) ? (string) $value : '' ) . '</li>';
			}
			$html .= '</ul></div>';
		}
		foreach ( array( array( 'pros', 'Pros', '#059669', '&#10003; ' ), array( 'cons', 'Cons', '#dc2626', '&#10007; ' ) ) as $block ) {
			$items = isset( $features[ $block[0] ] ) && is_array( $features[ $block[0] ] ) ? $features[ $block[0] ] : array();
			if ( ! $items ) {
				continue;
			}
			$html .= '<div style="margin-bottom:12px;">' . $heading( $block[1], $block[2] ) . '<ul style="list-style:none;margin:6px 0 0 0;padding:0;">';
			foreach ( $items as $item ) {
				$html .= '<li style="font-size:14px;color:#374151;">' . $block[3] . esc_html( is_scalar( $item ) ? (string) $item : '' ) . '</li>';
			}
			$html .= '</ul></div>';
		}
		$html .= self::shop_section( $links ) . '</div>';
		if ( $rating > 0 || $links ) {
			$html .= self::build_product_schema( $name, $features, $links );
		}
		return $html;
	}

	/**
	 * The schema.org Product JSON-LD of a card, or "".
	 *
	 * @param string $name     Product name.
	 * @param array  $features Features.
	 * @param array  $links    Network => offer.
	 * @return string
	 */
	public static function build_product_schema( $name, $features, $links ) {
		$features = is_array( $features ) ? $features : array();
		$rating   = isset( $features['rating'] ) ? (float) $features['rating'] : 0.0;
		$schema   = array(
			'@context' => 'https://schema.org',
			'@type'    => 'Product',
			'name'     => $name,
		);
		if ( $rating > 0 ) {
			$review = array(
				'@type'        => 'Review',
				'reviewRating' => array(
					'@type'       => 'Rating',
					'ratingValue' => number_format( round( $rating / 2, 1 ), 1, '.', '' ),
					'bestRating'  => '5',
					'worstRating' => '1',
				),
				'author'       => array(
					'@type' => 'Organization',
					'name'  => get_bloginfo( 'name' ),
				),
			);
			if ( ! empty( $features['verdict'] ) ) {
				$review['reviewBody'] = (string) $features['verdict'];
			}
			$schema['review'] = $review;
		}
		$offers   = array();
		$prices   = array();
		$currency = 'EUR';
		foreach ( is_array( $links ) ? $links : array() as $network => $offer ) {
			if ( ! is_array( $offer ) || empty( $offer['url'] ) ) {
				continue;
			}
			$currency = ! empty( $offer['currency'] ) ? (string) $offer['currency'] : 'EUR';
			$entry    = array(
				'@type'         => 'Offer',
				'url'           => (string) $offer['url'],
				'priceCurrency' => $currency,
				'availability'  => 'https://schema.org/InStock',
				'seller'        => array(
					'@type' => 'Organization',
					'name'  => self::get_provider_style( (string) $network )[0],
				),
			);
			$price    = isset( $offer['price'] ) ? (float) $offer['price'] : 0.0;
			if ( $price > 0 ) {
				$entry['price'] = number_format( $price, 2, '.', '' );
				$prices[]       = $price;
			}
			$offers[] = $entry;
		}
		if ( $offers ) {
			$aggregate = array(
				'@type'         => 'AggregateOffer',
				'priceCurrency' => $currency,
				'offerCount'    => count( $offers ),
				'offers'        => $offers,
			);
			if ( $prices ) {
				$aggregate['lowPrice']  = number_format( min( $prices ), 2, '.', '' );
				$aggregate['highPrice'] = number_format( max( $prices ), 2, '.', '' );
			}
			$schema['offers'] = $aggregate;
		}
		if ( $rating <= 0 && ! $offers ) {
			return '';
		}
		return '<script type="application/ld+json">' . self::json( $schema ) . '</script>';
	}

	/**
	 * Review list columns.
	 *
	 * @param array $columns Columns.
	 * @return array
	 */
	public static function add_admin_columns( $columns ) {
		$out = array();
		foreach ( $columns as $key => $title ) {
			$out[ $key ] = $title;
			if ( 'title' === $key ) {
				$out['qv_product_count'] = __( 'Products', 'quorvane' );
				$out['qv_article_type']  = __( 'Type', 'quorvane' );
			}
		}
		return $out;
	}

	/**
	 * Review list cells.
	 *
	 * @param string $column  Column.
	 * @param int    $post_id Post.
	 */
	public static function render_admin_columns( $column, $post_id ) {
		if ( 'qv_product_count' === $column ) {
			$names = get_post_meta( $post_id, '_qv_product_names', true );
			$names = is_array( $names ) ? $names : array();
			$shown = implode( ', ', array_slice( $names, 0, 3 ) ) . ( count( $names ) > 3 ? '...' : '' );
			echo (int) get_post_meta( $post_id, '_qv_product_count', true ) . ' <small title="' . esc_attr( implode( ', ', $names ) ) . '">' . esc_html( $shown ) . '</small>';
		} elseif ( 'qv_article_type' === $column ) {
			echo '<span style="background:#7c3aed;color:#fff;padding:2px 8px;border-radius:10px;font-size:11px;">' . esc_html__( 'Product', 'quorvane' ) . '</span>';
		}
	}

	/**
	 * Adds the review box to the editor.
	 */
	public static function add_meta_box() {
		add_meta_box( 'qv_product_info', __( 'Product Review Info', 'quorvane' ), array( __CLASS__, 'render_meta_box' ), self::POST_TYPE, 'side', 'high' );
	}

	/**
	 * The review box.
	 *
	 * @param WP_Post $post Post.
	 */
	public static function render_meta_box( $post ) {
		if ( '' !== (string) get_post_meta( $post->ID, '_qv_article_type', true ) ) {
			echo '<p><strong>' . esc_html__( 'Type:', 'quorvane' ) . '</strong> ' . wp_kses_post( QV_Cluster::render_type_badge( 'product' ) ) . '</p>';
		}
		$count = (int) get_post_meta( $post->ID, '_qv_product_count', true );
		if ( $count ) {
			echo '<p><strong>' . esc_html__( 'Products reviewed:', 'quorvane' ) . '</strong> ' . (int) $count . '</p>';
		}
		$names = get_post_meta( $post->ID, '_qv_product_names', true );
		if ( is_array( $names ) && $names ) {
			echo '<p><strong>' . esc_html__( 'Products:', 'quorvane' ) . '</strong> ' . esc_html( implode( ', ', $names ) ) . '</p>';
		}
		$focus = (string) get_post_meta( $post->ID, '_qv_focus_keyword', true );
		if ( '' !== $focus ) {
			echo '<p><strong>' . esc_html__( 'Focus keyword:', 'quorvane' ) . '</strong> ' . esc_html( $focus ) . '</p>';
		}
		$brief = (int) get_post_meta( $post->ID, '_qv_brief_id', true );
		if ( $brief ) {
			echo '<p><strong>' . esc_html__( 'Brief ID:', 'quorvane' ) . '</strong> #' . (int) $brief . '</p>';
		}
	}

	/**
	 * The review grid.
	 *
	 * @param array $atts Attributes.
	 * @return string
	 */
	public static function render_shortcode( $atts ) {
		$atts     = shortcode_atts(
			array(
				'count'    => 12,
				'category' => '',
			),
			$atts
		);
		// phpcs:disable WordPress.Security.NonceVerification.Recommended
		$category = isset( $_GET['qv_pc'] ) ? sanitize_text_field( wp_unslash( $_GET['qv_pc'] ) ) : sanitize_text_field( $atts['category'] );
		$search   = isset( $_GET['qv_search'] ) ? sanitize_text_field( wp_unslash( $_GET['qv_search'] ) ) : '';
		$page     = isset( $_GET['qv_page'] ) ? max( 1, (int) $_GET['qv_page'] ) : 1;
		// phpcs:enable
		$args = array(
			'post_type'      => self::POST_TYPE,
			'post_status'    => 'publish',
			'posts_per_page' => max( 1, (int) $atts['count'] ),
			'paged'          => $page,
			'orderby'        => 'date',
			'order'          => 'DESC',
		);
		if ( '' !== $category ) {
			$args['tax_query'] = array( // phpcs:ignore WordPress.DB.SlowDBQuery
				array(
					'taxonomy' => self::TAXONOMY,
					'field'    => 'slug',
					'terms'    => $category,
				),
			);
		}
		if ( '' !== $search ) {
			$args['s'] = $search;
		}
		$query = new WP_Query( $args );
		$terms = get_terms(
			array(
				'taxonomy'   => self::TAXONOMY,
				'hide_empty' => true,
			)
		);
		$html  = '<style>.qv-pr-wrap{max-width:1200px;margin:0 auto}.qv-pr-filters{display:flex;flex-wrap:wrap;gap:12px;justify-content:space-between;margin-bottom:20px}.qv-pr-cats a{display:inline-block;padding:4px 12px;margin:0 6px 6px 0;border-radius:16px;border:1px solid #7c3aed;color:#7c3aed;text-decoration:none}.qv-pr-cats a.active,.qv-pr-cats a:hover{background:#7c3aed;color:#fff}.qv-pr-grid{display:grid;grid-template-columns:repeat(3,1fr);gap:20px}@media(max-width:900px){.qv-pr-grid{grid-template-columns:repeat(2,1fr)}}@media(max-width:560px){.qv-pr-grid{grid-template-columns:1fr}}.qv-pr-card{border:1px solid #e5e7eb;border-radius:12px;overflow:hidden;background:#fff}.qv-pr-card-img{width:100%;height:180px;object-fit:cover;display:block}.qv-pr-card-img-placeholder{height:180px;display:flex;align-items:center;justify-content:center;font-size:48px;color:#7c3aed;background:#f5f3ff}.qv-pr-card-body{padding:16px}.qv-pr-card-meta span{display:inline-block;font-size:12px;padding:2px 8px;margin:0 4px 4px 0;border-radius:10px;background:#f5f3ff;color:#7c3aed}.qv-pr-card-body a{color:#1f2937;text-decoration:none}.qv-pr-card-body a:hover{color:#6d28d9}.qv-pr-pagination{margin-top:20px;text-align:center}.qv-pr-pagination a,.qv-pr-pagination span{display:inline-block;padding:4px 10px;margin:0 2px;border-radius:6px}.qv-pr-pagination span{background:#7c3aed;color:#fff}</style>';
		$html .= '<div class="qv-pr-wrap"><div class="qv-pr-filters"><div class="qv-pr-cats">';
		$html .= '<a href="' . esc_url( remove_query_arg( array( 'qv_pc', 'qv_page' ) ) ) . '"' . ( '' === $category ? ' class="active"' : '' ) . '>' . esc_html__( 'All', 'quorvane' ) . '</a>';
		foreach ( is_array( $terms ) ? $terms : array() as $term ) {
			$url   = add_query_arg(
				array(
					'qv_pc'   => $term->slug,
					'qv_page' => 1,
				)
			);
			$html .= '<a href="' . esc_url( $url ) . '"' . ( $term->slug === $category ? ' class="active"' : '' ) . '>' . esc_html( $term->name ) . ' <small>' . (int) $term->count . '</small></a>';
		}
		$html .= '</div><form method="get"><input type="hidden" name="qv_pc" value="' . esc_attr( $category ) . '"><input type="search" name="qv_search" value="' . esc_attr( $search ) . '" placeholder="' . esc_attr__( 'Search product reviews...', 'quorvane' ) . '"> <button type="submit">' . esc_html__( 'Search', 'quorvane' ) . '</button></form></div>';
		if ( ! $query->have_posts() ) {
			return $html . '<p style="text-align:center;">' . esc_html__( 'No product reviews found.', 'quorvane' ) . '</p></div>';
		}
		$html .= '<div class="qv-pr-grid">';
		foreach ( $query->posts as $post ) {
			$html .= '<div class="qv-pr-card">';
			$html .= has_post_thumbnail( $post ) ? get_the_post_thumbnail( $post, 'medium_large', array( 'class' => 'qv-pr-card-img' ) ) : '<div class="qv-pr-card-img-placeholder">&#9733;</div>';
			$html .= '<div class="qv-pr-card-body"><div class="qv-pr-card-meta">';
			$count = (int) get_post_meta( $post->ID, '_qv_product_count', true );
			if ( $count ) {
				$html .= '<span>' . $count . ' products</span>';
			}
			foreach ( (array) get_the_terms( $post, self::TAXONOMY ) as $term ) {
				if ( $term instanceof WP_Term ) {
					$html .= '<span>' . esc_html( $term->name ) . '</span>';
				}
			}
			$html .= '</div><h3><a href="' . esc_url( get_permalink( $post ) ) . '">' . esc_html( get_the_title( $post ) ) . '</a></h3>';
			$html .= '<p>' . esc_html( wp_trim_words( get_the_excerpt( $post ), 20 ) ) . '</p></div></div>';
		}
		$html .= '</div>';
		if ( $query->max_num_pages > 1 ) {
			$html .= '<div class="qv-pr-pagination">';
			for ( $i = 1; $i <= $query->max_num_pages; $i++ ) {
				$html .= $i === $page ? '<span>' . $i . '</span>' : '<a href="' . esc_url( add_query_arg( 'qv_page', $i ) ) . '">' . $i . '</a>';
			}
			$html .= '</div>';
		}
		return $html . '</div>';
	}
}
