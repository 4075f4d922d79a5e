<?php
// Article intake through the REST route: create and update, terms, SEO meta, the FAQ block, link
// markers, pictures, scheduling and clusters.
require __DIR__ . '/lib.php';

$target = wp_insert_post(
	array(
		'post_title'   => 'Best running shoes 2025',
		'post_name'    => 'best-running-shoes-2025',
		'post_content' => 'A guide.',
		'post_status'  => 'publish',
	)
);

group(
	'an article is created, then updated in place by its brief id',
	function () use ( $target ) {
		$payload                 = array(
			'title'              => 'Trail running for beginners',
			'slug'               => 'trail-running-beginners',
			'excerpt'            => 'Start on trails.',
			'meta_title'         => 'Trail running: a start',
			'meta_description'   => 'How to start trail running.',
			'focus_keyword'      => 'trail running',
			'secondary_keywords' => array( 'trail shoes', 'hills' ),
			'category'           => 'SEO',
			'categories'         => array( 'SEO', 'Marketing' ),
			'tags'               => array( 'outdoor' ),
			'brief_id'           => 1000000007,
			'site_id'            => '3',
			'status'             => 'publish',
			'content'            => '<p>Pick [INTERNAL_LINK: running shoes | best running shoes 2025] and avoid [INTERNAL_LINK: ghost gear | a topic nobody wrote]. <script>alert(1)</script></p>'
				. "<h2>Frequently Asked Questions</h2>\n<div class=\"faq-section\"><div><p>old</p></div><div>old 2</div></div>",
			'faq_items'          => array(
				array( 'question' => 'What do I need?', 'answer' => 'Good shoes matter. Read our guide [INTERNAL_LINK: good shoes | best running shoes 2025].' ),
				array( 'question' => 'Is it hard?', 'answer' => '' ),
				array( 'question' => 'How often?', 'answer' => 'Twice a week, with the right shoes and a plan for your first month.' ),
			),
		);
		list( $status, $answer ) = signed_post( '/article', $payload );
		check( 201 === $status && true === $answer['success'] && false === $answer['updated'], 'created with 201', $answer );
		$id = $answer['post_id'];
		fresh();
		$post = get_post( $id );
		check( 'Trail running for beginners' === $post->post_title && 'trail-running-beginners' === $post->post_name && 'Start on trails.' === $post->post_excerpt && 'publish' === $post->post_status, 'title, slug, excerpt, status', $post );
		check( $answer['url'] === get_permalink( $id ) && false !== strpos( $answer['url'], '/trail-running-beginners/' ), 'url is the permalink', $answer['url'] );
		check( array( 'Marketing', 'SEO' ) === wp_get_post_categories( $id, array( 'fields' => 'names', 'orderby' => 'name' ) ), 'two categories, not three', wp_get_post_categories( $id, array( 'fields' => 'names' ) ) );
		check( array( 'hills', 'outdoor', 'trail running', 'trail shoes' ) === wp_get_post_tags( $id, array( 'fields' => 'names', 'orderby' => 'name' ) ), 'tags include the keywords', wp_get_post_tags( $id, array( 'fields' => 'names' ) ) );
		check( 'How to start trail running.' === get_post_meta( $id, '_qv_meta_description', true ) && 'trail running' === get_post_meta( $id, '_qv_focus_keyword', true ) && array( 'trail shoes', 'hills' ) === get_post_meta( $id, '_qv_secondary_keywords', true ), 'SEO meta' );
		check( '1000000007' === get_post_meta( $id, '_qv_brief_id', true ) && '3' === get_post_meta( $id, '_qv_site_id', true ) && 'quorvane' === get_post_meta( $id, '_qv_created_by', true ) && 'cluster' === get_post_meta( $id, '_qv_article_type', true ), 'brief, site, creator, type' );

		$c = $post->post_content;
		check( false === strpos( $c, '<script' ), 'kses removed the script from the received content', $c );
		// The link names its post in the form that survives a change of permalink structure.
		$to_target = '<a href="' . QV_Internal_Linker::stable_url( get_post( $target ) ) . '" data-qv-post="' . $target . '">';
		check( false !== strpos( $to_target, '/?p=' . $target . '"' ) && false !== strpos( $c, $to_target . 'running shoes</a>' ), 'marker with a published topic became a link', $c );
		check( false !== strpos( $c, 'avoid ghost gear.' ) && false === strpos( $c, 'INTERNAL_LINK' ), 'marker without a post became its text', $c );
		check( false === strpos( $c, 'old 2' ) && 1 === substr_count( $c, 'Frequently Asked Questions' ), 'the model FAQ section and heading are gone', $c );
		check( false !== strpos( $c, '<li><a href="#faq-1">What do I need?</a></li><li><a href="#faq-2">Is it hard?</a></li><li><a href="#faq-3">How often?</a></li>' ), 'jump list 1, 2, 3', $c );
		check( false !== strpos( $c, 'id="faq-1"' ) && false === strpos( $c, 'id="faq-2"' ) && false !== strpos( $c, 'id="faq-3"' ), 'sections 1 and 3 only', $c );
		check( false !== strpos( $c, '<div class="faq-section" itemscope itemtype="https://schema.org/FAQPage"><div id="faq-1" itemscope itemprop="mainEntity" itemtype="https://schema.org/Question"><h3 itemprop="name">What do I need?</h3><div itemscope itemprop="acceptedAnswer" itemtype="https://schema.org/Answer"><p itemprop="text">' ), 'FAQ microdata stored', $c );
		check( false !== strpos( $c, '<p itemprop="text">' . $to_target . 'Good shoes</a> matter. Read our guide</p>' ), 'trailing answer marker moved onto its anchor', $c );
		check( false !== strpos( $c, '<h2>Frequently Asked Questions</h2>' ), 'English answers get the English heading', $c );

		$payload['title']            = 'Trail running for starters';
		$payload['content']          = '<p>New body.</p>';
		$payload['slug']             = '';
		$payload['meta_description'] = '';
		$payload['categories']       = array( 'Outdoor' );
		$payload['category']         = '';
		list( $status, $answer )     = signed_post( '/article', $payload );
		fresh();
		check( 200 === $status && true === $answer['updated'] && $id === $answer['post_id'], 'second delivery updates the same post', $answer );
		check( 'Trail running for starters' === get_the_title( $id ) && 0 === strpos( get_post( $id )->post_content, '<p>New body.</p>' ), 'title and body replaced' );
		check( array( 'Outdoor' ) === wp_get_post_categories( $id, array( 'fields' => 'names' ) ), 'categories replaced' );
		check( 'How to start trail running.' === get_post_meta( $id, '_qv_meta_description', true ), 'an empty meta description keeps the stored one' );
		check( 1 === count( get_posts( array( 'meta_key' => '_qv_brief_id', 'meta_value' => '1000000007', 'post_status' => 'any' ) ) ), 'one post for the brief' );
	}
);

group(
	'inline pictures go to the media library; broken, vector and loopback pictures are reported',
	function () {
		$red  = jpeg_data_uri( 40, 30, array( 200, 40, 40 ) );
		$blue = jpeg_data_uri( 50, 20, array( 40, 40, 200 ) );
		$svg  = 'data:image/svg+xml;base64,' . base64_encode( '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><script>alert(1)</script>' . str_repeat( '<rect width="1" height="1"/>', 10 ) . '</svg>' );
		$port = wp_parse_url( getenv( 'QV_WP_URL' ), PHP_URL_PORT );
		$html = '<p style="background:url(data:image/png;base64,AAAA)">css</p>'
			. '<img src="' . $red . '" alt="Red &amp; bold"><img class="x" src="' . $blue . '" alt="Blue">'
			. '<img src="data:image/jpeg;base64,' . base64_encode( 'too short' ) . '" alt="broken">'
			. '<img src="' . $svg . '" alt="vector">'
			. '<img src="http://localhost:' . $port . '/wp-includes/images/w-logo-blue.png" alt="loopback">'
			. '<img src="/wp-includes/images/media/default.png" alt="relative">';
		list( $status, $answer ) = signed_post(
			'/article',
			array(
				'title'                 => 'Pictures',
				'content'               => $html,
				'status'                => 'draft',
				'featured_image_base64' => 'data:image/png;base64,' . base64_encode( 'nope' ),
			)
		);
		check( 201 === $status, 'stored despite picture problems', $answer );
		fresh();
		$id = $answer['post_id'];
		$c  = get_post( $id )->post_content;
		check( false === strpos( $c, ';base64,' . substr( $red, 23, 20 ) ) && false === strpos( $c, 'qv-inline-image-' ), 'no base64 and no placeholder left', $c );
		$attachments = get_posts( array( 'post_type' => 'attachment', 'post_parent' => $id, 'post_status' => 'inherit', 'orderby' => 'ID', 'order' => 'ASC' ) );
		check( 2 === count( $attachments ), 'two attachments', count( $attachments ) );
		foreach ( $attachments as $a ) {
			$file = get_attached_file( $a->ID );
			check( 1 === preg_match( '/article-image-[0-9a-f]{8}\.webp$/', $file ) && 'image/webp' === $a->post_mime_type, 'stored as article-image-xxxxxxxx.webp', $file );
			check( false !== strpos( $c, 'src="' . wp_get_attachment_url( $a->ID ) . '"' ), 'the body points at the stored copy', $c );
		}
		check( 'Red & bold' === get_post_meta( $attachments[0]->ID, '_wp_attachment_image_alt', true ), 'alt text decoded and stored', get_post_meta( $attachments[0]->ID, '_wp_attachment_image_alt', true ) );
		// CSS and text mentions are not picture sources: extraction leaves them (kses may still
		// clean the style attribute afterwards, as it does for any received markup).
		$mentions = '<p style="background:url(data:image/png;base64,AAAA)">the text data:image/png;base64,BBBB</p><img src=' . "'" . $red . "'" . '>';
		list( $out, $map ) = QV_Inline_Images::extract( $mentions );
		check( array( 'qv-inline-image-0' => $red ) === $map && '<p style="background:url(data:image/png;base64,AAAA)">the text data:image/png;base64,BBBB</p><img src=' . "'qv-inline-image-0'>" === $out, 'only the img source is extracted', array( $out, array_keys( $map ) ) );
		check( false === strpos( $c, 'alt="broken"' ) && false === strpos( $c, 'alt="vector"' ) && false === strpos( $c, '<svg' ), 'broken and vector pictures left out', $c );
		check( false !== strpos( $c, 'src="http://localhost:' . $port . '/wp-includes/images/w-logo-blue.png"' ), 'a loopback picture keeps its address', $c );
		check( false !== strpos( $c, 'src="/wp-includes/images/media/default.png"' ), 'a relative picture is untouched', $c );
		$w = $answer['image_warnings'];
		check( 4 === count( $w ), 'four distinct warnings', $w );
		check( 2 === count( preg_grep( '/^An image in the article could not be stored in the media library and was left out: /', $w ) ), 'two inline warnings (decode and type)', $w );
		check( 1 === count( preg_grep( '#^An image in the article could not be downloaded and still points to http://localhost:' . $port . '/wp-includes/images/w-logo-blue.png: #', $w ) ), 'download warning names the address', $w );
		check( 1 === count( preg_grep( '/^Featured image could not be stored in the media library: Could not decode image data$/', $w ) ), 'featured warning', $w );
	}
);

group(
	'scheduling: a day ahead is scheduled, 30 s ahead is published at once, no status takes the default',
	function () {
		$when                    = time() + 86400;
		list( $status, $answer ) = signed_post( '/article', array( 'title' => 'Tomorrow', 'content' => '<p>x</p>', 'status' => 'future', 'publish_date' => gmdate( 'Y-m-d\TH:i:s\Z', $when ) ) );
		fresh();
		$post = get_post( $answer['post_id'] );
		check( 'future' === $post->post_status && gmdate( 'Y-m-d H:i:s', $when ) === $post->post_date_gmt, 'scheduled for that instant', array( $post->post_status, $post->post_date_gmt ) );
		check( wp_date( 'Y-m-d H:i:s', $when ) === $post->post_date, 'local date in the site time zone', $post->post_date );
		check( $answer['url'] === get_permalink( $post ), 'answer url is the permalink', $answer['url'] );

		list( , $answer ) = signed_post( '/article', array( 'title' => 'Soon', 'content' => '<p>x</p>', 'status' => 'future', 'publish_date' => gmdate( 'Y-m-d\TH:i:s\Z', time() + 30 ) ) );
		fresh();
		check( 'publish' === get_post_status( $answer['post_id'] ), '30 s ahead is published now', get_post_status( $answer['post_id'] ) );

		// The scheduled post again, now due in 30 s: the same post goes live at once.
		list( $status, $again ) = signed_post( '/article', array( 'title' => 'Tomorrow', 'content' => '<p>x</p>', 'status' => 'future', 'publish_date' => gmdate( 'Y-m-d\TH:i:s\Z', time() + 30 ) ) );
		fresh();
		check( 200 === $status && $post->ID === $again['post_id'] && 'publish' === get_post_status( $post->ID ), 'a scheduled post re-sent as due is published now', array( $status, get_post_status( $post->ID ) ) );

		update_option( 'qv_default_post_status', 'pending' );
		list( , $answer ) = signed_post( '/article', array( 'title' => 'No status', 'content' => '<p>x</p>' ) );
		fresh();
		check( 'pending' === get_post_status( $answer['post_id'] ), 'the default status applies', get_post_status( $answer['post_id'] ) );
		update_option( 'qv_default_post_status', 'draft' );
	}
);

group(
	'the partial update route changes title, body and keyword meta only',
	function () {
		list( , $made ) = signed_post( '/article', array( 'title' => 'Partial', 'content' => '<p>old</p>', 'status' => 'draft', 'excerpt' => 'kept', 'categories' => array( 'Kept cat' ) ) );
		$id             = $made['post_id'];
		$body           = json_encode( array( 'title' => 'Partial v2', 'content' => '<p>new</p><img src="' . jpeg_data_uri() . '" alt="p">', 'focus_keyword' => 'partial kw', 'meta_description' => 'desc v2' ) );
		list( $status, $answer ) = http( 'PUT', "/wp-json/quorvane/v1/article/$id", $body, signed_headers( $body ) );
		fresh();
		$post = get_post( $id );
		check( 200 === $status && $id === $answer['post_id'] && 'Partial v2' === $post->post_title && 'kept' === $post->post_excerpt, 'title changed, excerpt kept', $answer );
		check( 0 === strpos( $post->post_content, '<p>new</p><img src="' . getenv( 'QV_WP_URL' ) . '/wp-content/uploads/' ) && false === strpos( $post->post_content, 'faq' ), 'body replaced, its picture stored, no FAQ processing', $post->post_content );
		check( 'partial kw' === get_post_meta( $id, '_qv_focus_keyword', true ) && 'desc v2' === get_post_meta( $id, '_qv_meta_description', true ), 'keyword meta written' );
		check( array( 'Kept cat' ) === wp_get_post_categories( $id, array( 'fields' => 'names' ) ), 'terms untouched' );
		list( $status, $answer ) = http( 'PUT', '/wp-json/quorvane/v1/article/999999', '{}', signed_headers( '{}' ) );
		check( 404 === $status && 'Post not found' === $answer['error'], 'unknown post 404', $answer );
	}
);

group(
	'clusters: a name creates the cluster, a slug joins it, the route describes it',
	function () {
		list( , $a ) = signed_post( '/article', array( 'title' => 'SEO pillar', 'content' => '<p>x</p>', 'status' => 'publish', 'cluster_name' => 'Complete SEO Guide', 'article_type' => 'pillar', 'focus_keyword' => 'seo guide' ) );
		list( , $b ) = signed_post( '/article', array( 'title' => 'SEO part', 'content' => '<p>x</p>', 'status' => 'publish', 'cluster_slug' => 'complete-seo-guide' ) );
		check( 'complete-seo-guide' === $a['cluster']['slug'] && 'Complete SEO Guide' === $a['cluster']['name'] && 'pillar' === $a['cluster']['article_type'], 'cluster summary', $a['cluster'] );
		check( $a['cluster']['id'] === $b['cluster']['id'], 'the slug joins the same cluster', $b['cluster'] );
		fresh();
		check( $a['post_id'] === (int) get_term_meta( $a['cluster']['id'], '_qv_pillar_post_id', true ), 'pillar recorded on the term' );
		list( $status, $info ) = http( 'GET', '/wp-json/quorvane/v1/cluster/complete-seo-guide', null, signed_headers( '' ) );
		check( 200 === $status && 2 === $info['cluster']['article_count'] && $a['post_id'] === $info['cluster']['pillar']['id'], 'route lists both and names the pillar', $info );
		check( array( 'pillar', 'cluster' ) === array_column( $info['cluster']['articles'], 'article_type' ) && 'seo guide' === $info['cluster']['articles'][0]['focus_keyword'], 'oldest first with types and keyword', $info );
		list( $status, $info ) = http( 'GET', '/wp-json/quorvane/v1/cluster/no-such-cluster', null, signed_headers( '' ) );
		check( 404 === $status && 'Cluster not found' === $info['error'], 'unknown slug 404', $info );
	}
);

group(
	'a post of another article is never taken over: its slug is refused, its title and number are left alone',
	function () {
		list( , $a ) = signed_post( '/article', array( 'title' => 'Owner test', 'slug' => 'owner-test', 'content' => '<p>First article.</p>', 'status' => 'publish', 'brief_id' => 1000000701 ) );
		$post = $a['post_id'];
		list( $status, $answer ) = signed_post( '/article', array( 'title' => 'Owner test two', 'slug' => 'Owner-Test', 'content' => '<p>Second.</p>', 'status' => 'publish', 'brief_id' => 1000000702 ) );
		check( 409 === $status && 'slug_taken' === $answer['code'] && 'owner-test' === $answer['slug'], 'the slug of another article answers 409 slug_taken', array( $status, $answer ) );
		list( $status, $answer ) = signed_post( '/article', array( 'title' => 'Owner test', 'slug' => 'owner-test-same-title', 'content' => '<p>Same title.</p>', 'status' => 'publish', 'brief_id' => 1000000703 ) );
		check( 201 === $status && $post !== $answer['post_id'], 'the same title of another article makes a post of its own', array( $status, $answer ) );
		$overwrite               = wp_json_encode( array( 'content' => '<p>Overwrite?</p>', 'brief_id' => 1000000702 ) );
		list( $status, $answer ) = http( 'PUT', '/wp-json/quorvane/v1/article/' . $post, $overwrite, signed_headers( $overwrite ) );
		check( 409 === $status && 'post_of_other_article' === $answer['code'] && $post === $answer['post_id'], 'an update by number for another article answers 409', array( $status, $answer ) );
		fresh();
		check( '<p>First article.</p>' === trim( get_post( $post )->post_content ) && 'Owner test' === get_post( $post )->post_title, 'the first article\'s post is unchanged', get_post( $post ) );
		list( $status, $answer ) = signed_post( '/article', array( 'title' => 'Owner test', 'slug' => 'owner-test', 'content' => '<p>First, again.</p>', 'status' => 'publish', 'brief_id' => 1000000701 ) );
		check( 200 === $status && $post === $answer['post_id'], 'its own article still updates it', array( $status, $answer ) );
	}
);

group(
	'an update of a post in the trash asks first; restored it is updated in place, or a new post takes its place',
	function () {
		qv_plain_theme();
		$payload = array( 'title' => 'Winter hiking', 'slug' => 'winter-hiking', 'content' => '<p>First version.</p>', 'status' => 'publish', 'brief_id' => 1000000801 );
		list( , $first ) = signed_post( '/article', $payload );
		$post = (int) $first['post_id'];
		$old_url = get_permalink( $post );
		wp_trash_post( $post );
		$holders = static function () {
			fresh();
			return get_posts( array( 'post_type' => 'post', 'post_status' => 'any,trash', 'fields' => 'ids', 'posts_per_page' => -1, 'meta_key' => '_qv_brief_id', 'meta_value' => '1000000801' ) ); // phpcs:ignore WordPress.DB.SlowDBQuery
		};

		$payload['content'] = '<p>Second version.</p>';
		list( $status, $answer ) = signed_post( '/article', $payload );
		check( 409 === $status && false === $answer['success'] && 'post_in_trash' === $answer['code'] && $post === $answer['post_id'], 'the update answers 409 post_in_trash with the post', array( $status, $answer ) );
		check( array( $post ) === $holders() && 'trash' === get_post_status( $post ) && false !== strpos( get_post( $post )->post_content, 'First version' ), 'nothing was made or changed', $holders() );
		$payload['trashed_post'] = 'ask again';
		list( $status ) = signed_post( '/article', $payload );
		check( 409 === $status, 'an unknown choice asks again', $status );

		$payload['trashed_post'] = 'restore';
		list( $status, $answer ) = signed_post( '/article', $payload );
		fresh();
		check( 200 === $status && true === $answer['updated'] && $post === $answer['post_id'] && 'publish' === $answer['post_status'], 'restored and updated in place', array( $status, $answer ) );
		check( 'winter-hiking' === get_post( $post )->post_name && $old_url === $answer['url'] && false !== strpos( get_post( $post )->post_content, 'Second version' ), 'the post has its slug, address and the new text', get_post( $post ) );
		list( $status, $page ) = fetch_url( $old_url );
		check( 200 === $status && false !== strpos( $page, "postid-$post" ) && false !== strpos( $page, 'Second version' ), 'the old address shows the post again', $status );
		check( array( $post ) === $holders(), 'one post holds the article', $holders() );

		wp_trash_post( $post );
		$payload['trashed_post'] = 'new';
		$payload['content']      = '<p>Third version.</p>';
		list( $status, $answer ) = signed_post( '/article', $payload );
		fresh();
		$new = (int) $answer['post_id'];
		check( 201 === $status && $new !== $post && 'winter-hiking' === get_post( $new )->post_name && 'publish' === get_post_status( $new ), 'a new post with the slug', array( $status, $answer ) );
		check( 'trash' === get_post_status( $post ) && array( $new ) === $holders(), 'the trashed post stays in the trash and no longer holds the article', $holders() );
		wp_untrash_post( $post );
		unset( $payload['trashed_post'] );
		$payload['content'] = '<p>Fourth version.</p>';
		list( $status, $answer ) = signed_post( '/article', $payload );
		check( 200 === $status && $new === $answer['post_id'], 'a later update goes to the new post, also after the old one is restored by hand', array( $status, $answer ) );
	}
);

group(
	'the post route names where a post of the plugin stands, to signed requests only',
	function () {
		list( , $made ) = signed_post( '/article', array( 'title' => 'Address check', 'content' => '<p>x</p>', 'status' => 'publish', 'brief_id' => 1000000811 ) );
		$id = (int) $made['post_id'];
		list( $status, $answer ) = signed_get( '/post/' . $id );
		check( 200 === $status && true === $answer['success'] && $id === $answer['post_id'] && 'publish' === $answer['post_status'] && get_permalink( $id ) === $answer['url'], 'a signed read answers the permalink and status', array( $status, $answer ) );
		list( $status ) = http( 'GET', '/wp-json/quorvane/v1/post/' . $id );
		check( 401 === $status, 'an unsigned read is refused', $status );
		$hand = wp_insert_post( array( 'post_title' => 'By hand', 'post_status' => 'publish', 'post_content' => 'x' ) );
		list( $status, $answer ) = signed_get( '/post/' . $hand );
		check( 404 === $status && 'Post not found' === $answer['error'], 'a post the plugin did not make is not found', array( $status, $answer ) );
	}
);

finish();
