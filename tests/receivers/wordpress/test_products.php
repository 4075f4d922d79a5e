<?php
// Product reviews: a product article becomes a review with its cards; a price update changes
// only that product's shop buttons and JSON-LD.
require __DIR__ . '/lib.php';

$payload = array(
	'title'            => 'Best trail shoes',
	'content'          => "<p>Intro text.</p>\n[PRODUCT_BLOCK: Trail Runner 2/3 Ü]\n<p>Between the cards.</p>\n[PRODUCT_BLOCK:City Walker]\n[PRODUCT_BLOCK: Unknown Shoe]\n<p>Closing words.</p>",
	'article_type'     => 'product',
	'status'           => 'publish',
	'category'         => 'Running Shoes',
	'cluster_name'     => 'Shoes',
	'tags'             => array( 'never' ),
	'product_names'    => array( 'Trail Runner 2/3 Ü', 'City Walker' ),
	'product_features' => array(
		array( 'product_name' => 'Trail Runner 2/3 Ü', 'rating' => 7, 'verdict' => 'Grips well </script><b>really</b>', 'key_specs' => array( 'Weight' => '280 g' ), 'pros' => array( 'Grip' ), 'cons' => array( 'Narrow' ) ),
		array( 'product_name' => 'City Walker', 'rating' => 9.8, 'verdict' => 'Comfortable', 'pros' => array( 'Soft' ), 'cons' => array() ),
	),
	'affiliate_links'  => array(
		'8710000000011' => array(
			'bolcom'   => array( 'url' => 'https://bol.example/trail', 'price' => 12.5, 'currency' => 'EUR' ),
			'coolblue' => array( 'url' => 'https://cool.example/trail', 'price' => 0 ),
			'amazon'   => array( 'url' => '', 'price' => 10 ),
		),
		'8710000000028' => array(
			'amazon' => array( 'url' => 'https://amazon.example/city', 'price' => 1299, 'currency' => 'EUR' ),
		),
	),
);

$id = 0;
group(
	'a product article becomes a published review with complete cards',
	function () use ( $payload, &$id ) {
		list( $status, $answer ) = signed_post( '/article', $payload );
		check( 201 === $status && 0 === $answer['internal_links_added'], 'created, no internal links', $answer );
		$id = $answer['post_id'];
		fresh();
		$post = get_post( $id );
		check( 'qv_product_review' === $post->post_type && 'publish' === $post->post_status, 'a published qv_product_review', array( $post->post_type, $post->post_status ) );
		check( array( 'Running Shoes' ) === wp_get_object_terms( $id, 'qv_product_category', array( 'fields' => 'names' ) ), 'product category from category' );
		check( array() === wp_get_post_tags( $id ) && array() === wp_get_post_categories( $id ), 'no tags and no categories' );
		$c = $post->post_content;
		check( false === strpos( $c, '[PRODUCT_BLOCK' ) && 3 === substr_count( $c, '<div class="qv-product-card"' ), 'three cards, no markers left', $c );
		check( false !== strpos( $c, 'background:#f59e0b;color:#fff;font-size:16px;font-weight:700;padding:4px 12px;border-radius:8px;white-space:nowrap;">7.0/10</span>' ), 'rating 7 badge in amber', $c );
		check( false !== strpos( $c, 'background:#059669;color:#fff;font-size:16px;font-weight:700;padding:4px 12px;border-radius:8px;white-space:nowrap;">9.8/10</span>' ), 'rating 9.8 badge in green', $c );
		preg_match_all( '/<div style="margin-bottom:4px;">(.*?)<\/div>/s', $c, $stars );
		$full  = '<span style="color:#f59e0b;font-size:18px;">&#9733;</span>';
		$empty = '<span style="color:#d1d5db;font-size:18px;">&#9733;</span>';
		check( 3 === substr_count( $stars[1][0], $full ) && 1 === substr_count( $stars[1][0], 'width:50%' ) && 1 === substr_count( $stars[1][0], $empty ), '3.5 stars: three full, one half, one empty', $stars[1][0] ?? '' );
		check( 4 === substr_count( $stars[1][1], $full ) && 0 === substr_count( $stars[1][1], 'width:50%' ) && 1 === substr_count( $stars[1][1], $empty ), '4.9 stars: four full, one empty', $stars[1][1] ?? '' );
		check( false !== strpos( $c, '>Bol.com - €12,50</a>' ) && false !== strpos( $c, '>Amazon - €1.299,00</a>' ), 'prices with comma decimals and dot thousands', $c );
		check( false !== strpos( $c, 'background:#6b7280;' ) && false !== strpos( $c, '>Coolblue</a>' ), 'an unknown network in grey without price', $c );
		check( 3 === substr_count( $c, 'rel="nofollow sponsored noopener"' ), 'three buttons (bol, coolblue, amazon city)', substr_count( $c, 'rel="nofollow sponsored noopener"' ) );
		check( false !== strpos( $c, 'onmouseover="this.style.background=' ), 'hover handlers kept (the plugin saved its own markup)', $c );
		check( 1 === substr_count( $c, 'letter-spacing:0.5px;">Key Specifications</strong><ul style="list-style:disc;' ), 'the product details list under its heading, on the one card that has them', $c );
		check( false !== strpos( $c, '<strong>Weight:</strong> 280 g' ) && false !== strpos( $c, '&#10003; Grip' ) && false !== strpos( $c, '&#10007; Narrow' ), 'product details, pros and cons', $c );
		check( 1 === preg_match( '/<div class="qv-product-card"[^>]*><div[^>]*><h4[^>]*>Unknown Shoe<\/h4><\/div><\/div>(?!<script)/', $c ), 'a product without data gets a card with its name alone', $c );

		preg_match_all( '/<script type="application\/ld\+json">(.*?)<\/script>/s', $c, $ld );
		check( 2 === count( $ld[1] ), 'two JSON-LD blocks', count( $ld[1] ) );
		check( false !== strpos( $ld[1][0], '\u003C/script\u003E' ) && false === strpos( $ld[1][0], '</script' ), 'a < or > in the verdict cannot close the script', $ld[1][0] ?? '' );
		check( false !== strpos( $ld[1][0], '"name":"Trail Runner 2/3 Ü"' ), 'name written with Unicode and slashes as they are', $ld[1][0] ?? '' );
		$first = json_decode( $ld[1][0], true );
		check( '3.5' === $first['review']['reviewRating']['ratingValue'] && 'Grips well </script><b>really</b>' === $first['review']['reviewBody'], 'the review decodes back to the verdict', $first['review'] ?? null );
		check( 2 === $first['offers']['offerCount'] && '12.50' === $first['offers']['lowPrice'] && '12.50' === $first['offers']['highPrice'] && ! isset( $first['offers']['offers'][1]['price'] ), 'offers: no address no offer, price 0 no price', $first['offers'] ?? null );
		$second = json_decode( $ld[1][1], true );
		check( '1299.00' === $second['offers']['offers'][0]['price'] && '4.9' === $second['review']['reviewRating']['ratingValue'], 'second product offer and rating', $second );
	}
);

group(
	'a price update changes only that card\'s buttons and JSON-LD',
	function () use ( &$id ) {
		$before = get_post( $id )->post_content;
		$links  = array(
			'8710000000011' => array(
				'bolcom'   => array( 'url' => 'https://bol.example/trail', 'price' => 12.5, 'currency' => 'EUR' ),
				'coolblue' => array( 'url' => 'https://cool.example/trail', 'price' => 0 ),
				'amazon'   => array( 'url' => '', 'price' => 10 ),
			),
			'8710000000028' => array(
				'amazon' => array( 'url' => 'https://amazon.example/city', 'price' => 1099.95, 'currency' => 'EUR' ),
			),
		);
		list( $status, $answer ) = signed_post( '/update-prices/' . $id, array( 'affiliate_links' => $links ) );
		check( 200 === $status && true === $answer['prices_updated'] && $id === $answer['post_id'], 'answered 200', $answer );
		fresh();
		$after = get_post( $id )->post_content;
		check( false !== strpos( $after, '>Amazon - €1.099,95</a>' ) && false === strpos( $after, '€1.299,00' ), 'the new price is on the button', $after );
		check( false !== strpos( $after, '"price":"1099.95"' ) && false !== strpos( $after, '"lowPrice":"1099.95","highPrice":"1099.95"' ), 'the JSON-LD carries the new price', $after );
		// Cut the second product's shop section and JSON-LD out of both: the rest is byte-identical.
		$cut = static function ( $html ) {
			$card = strpos( $html, '>City Walker</h4>' );
			$shop = strpos( $html, QV_Product::SHOP_OPEN, $card );
			$end  = strpos( $html, '</script>', $shop ) + 9;
			return substr( $html, 0, $shop ) . '|' . substr( $html, $end );
		};
		check( $cut( $before ) === $cut( $after ), 'everything else is byte-identical', array( strlen( $before ), strlen( $after ) ) );
		check( $links === json_decode( get_post_meta( $id, '_qv_affiliate_links', true ), true ) && is_array( json_decode( get_post_meta( $id, '_qv_price_data', true ), true )['links'] ?? null ), 'meta replaced and a price data copy written' );

		list( $status, $answer ) = signed_post( '/update-prices/' . $id, array( 'affiliate_links' => array() ) );
		check( 400 === $status && 'Missing required field: affiliate_links' === $answer['error'], 'empty links refused', $answer );
		// Another body than the update above: within one second the same body has the same
		// signature, which the site accepts once.
		list( $status, $answer ) = signed_post( '/update-prices/999999', array( 'affiliate_links' => $links, 'for' => 'an unknown post' ) );
		check( 404 === $status && 'Post not found' === $answer['error'], 'unknown post 404', $answer );
	}
);

group(
	'the review grid shortcode lists published reviews and filters by category',
	function () use ( &$id ) {
		$html = do_shortcode( '[qv_product_reviews count="6"]' );
		check( 1 === substr_count( $html, '<div class="qv-pr-card">' ) && false !== strpos( $html, 'Best trail shoes</a></h3>' ) && false !== strpos( $html, '<span>2 products</span>' ), 'one card with its product count', $html );
		check( 1 === preg_match( '/<a href="[^"]*" class="active">All<\/a>/', $html ) && false !== strpos( $html, 'Running Shoes <small>1</small>' ), 'chips: All active, the category with its count', $html );
		$_GET['qv_pc'] = 'running-shoes';
		$html          = do_shortcode( '[qv_product_reviews]' );
		check( false !== strpos( $html, 'class="active">Running Shoes' ) && 1 === substr_count( $html, '<div class="qv-pr-card">' ), 'the chosen category is active and limits the grid', $html );
		$_GET['qv_pc'] = 'no-such-category';
		check( false !== strpos( do_shortcode( '[qv_product_reviews]' ), 'No product reviews found.' ), 'an empty result says so' );
		unset( $_GET['qv_pc'] );
	}
);

group(
	'a first publication with a picture in its body keeps the cards\' JSON-LD and styles',
	function () use ( $payload ) {
		$pictured             = $payload;
		$pictured['title']    = 'Best trail shoes with a picture';
		$pictured['slug']     = 'best-trail-shoes-pictured';
		$pictured['content']  = '<p>Intro text.</p><p><img src="' . jpeg_data_uri() . '" alt="Shoes on a trail"></p>' . "\n[PRODUCT_BLOCK: Trail Runner 2/3 Ü]\n[PRODUCT_BLOCK:City Walker]\n<p>Closing words.</p>";
		list( $status, $answer ) = signed_post( '/article', $pictured );
		check( 201 === $status, 'created', $answer );
		fresh();
		$c = get_post( $answer['post_id'] )->post_content;
		check( false === strpos( $c, 'data:image/' ) && 1 === preg_match( '/<img src="[^"]*\/wp-content\/uploads\//', $c ), 'the picture is in the media library', substr( $c, 0, 300 ) );
		check( 2 === substr_count( $c, '<script type="application/ld+json">' ), 'both JSON-LD scripts are stored', $c );
		check( 2 === substr_count( $c, 'display:flex;align-items:center;justify-content:space-between;' ), 'both card headers keep their flex layout', $c );
		// What readers get: the Product data only inside its scripts, never as text.
		qv_plain_theme();
		list( $code, $page ) = http( 'GET', (string) wp_parse_url( get_permalink( $answer['post_id'] ), PHP_URL_PATH ) );
		$outside             = preg_replace( '/<script type="application\/ld\+json">.*?<\/script>/s', '', (string) $page );
		check( 200 === $code && 2 === substr_count( (string) $page, '<script type="application/ld+json">{"@context":"https://schema.org","@type":"Product"' ), 'the public page holds both scripts', $code );
		check( false === strpos( $outside, '"@type":"Product"' ) && false === strpos( $outside, '&quot;@type&quot;' ), 'and no Product JSON as text', substr( $outside, 0, 300 ) );
	}
);

/** The start of each card or JSON-LD script in $html that comes after a <p> no </p> has closed. */
function held_by_paragraph( $html ) {
	$held = array();
	foreach ( array( '<div class="qv-product-card"', '<script type="application/ld+json">' ) as $needle ) {
		for ( $at = strpos( $html, $needle ); false !== $at; $at = strpos( $html, $needle, $at + 1 ) ) {
			preg_match_all( '#<(/?)p(?:\s[^>]*)?>#i', substr( $html, 0, $at ), $tags, PREG_SET_ORDER );
			$last = end( $tags );
			if ( $last && '' === $last[1] ) {
				$held[] = $last[0] . '…' . substr( $html, $at, 40 );
			}
		}
	}
	return $held;
}

group(
	'a card and its JSON-LD are a block of their own wherever the marker stood',
	function () use ( $payload ) {
		$cases = array(
			'in a paragraph of its own' => array( "<p>Intro text.</p>\n<p>[PRODUCT_BLOCK: City Walker]</p>\n<p>Closing words.</p>", array( '<p>Intro text.</p>', '<p>Closing words.</p>' ) ),
			'in a paragraph with text'  => array( '<p class="lead">Our pick: [PRODUCT_BLOCK: City Walker] and more.</p>', array( '<p class="lead">Our pick: </p>', '<p class="lead"> and more.</p>' ) ),
			'on a line of its own'      => array( "<p>Intro text.</p>\n[PRODUCT_BLOCK: City Walker]\n<p>Closing words.</p>", array( '<p>Intro text.</p>', '<p>Closing words.</p>' ) ),
		);
		qv_plain_theme();
		foreach ( $cases as $where => list( $content, $kept ) ) {
			$review            = $payload;
			$review['title']   = 'Walking shoes ' . $where;
			$review['slug']    = sanitize_title( $review['title'] );
			$review['content'] = $content;
			list( $status, $answer ) = signed_post( '/article', $review );
			check( 201 === $status, "$where: created", $answer );
			fresh();
			$c = get_post( $answer['post_id'] )->post_content;
			check( 1 === substr_count( $c, '<div class="qv-product-card"' ) && 1 === substr_count( $c, '<script type="application/ld+json">' ), "$where: one card with its script", $c );
			check( array() === held_by_paragraph( $c ), "$where: no <p> holds the card or the script in the stored body", held_by_paragraph( $c ) );
			check( 0 === preg_match( '#<p(?:\s[^>]*)?>\s*</p>#', $c ), "$where: no empty paragraph left", $c );
			foreach ( $kept as $text ) {
				check( false !== strpos( $c, $text ), "$where: the text around the marker stays in its paragraph: $text", $c );
			}
			list( $code, $page ) = http( 'GET', (string) wp_parse_url( get_permalink( $answer['post_id'] ), PHP_URL_PATH ) );
			$page                = (string) $page;
			check( 200 === $code && 1 === substr_count( $page, '<div class="qv-product-card"' ) && array() === held_by_paragraph( $page ), "$where: no <p> holds the card or the script on the public page", array( $code, held_by_paragraph( $page ) ) );
			check( false !== strpos( $page, 'justify-content:space-between;gap:12px;margin-bottom:12px;flex-wrap:wrap;"><h4' ) && false === strpos( $page, '<p><span style="background:#059669' ), "$where: the card's header is as the plugin made it, no paragraph inside", $page );
		}
	}
);

finish();
