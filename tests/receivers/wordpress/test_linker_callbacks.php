<?php
// The internal linker inside the FAQ block, and the published callbacks with their retries.
require __DIR__ . '/lib.php';

global $wpdb;
$table = $wpdb->prefix . 'qv_internal_links';

group(
	'cluster articles link to each other inside their FAQ blocks only',
	function () use ( $wpdb, $table ) {
		list( , $a ) = signed_post(
			'/article',
			array(
				'title' => 'Complete dog guide', 'content' => '<p>All about dogs.</p>', 'status' => 'publish', 'cluster_name' => 'Dogs', 'article_type' => 'pillar',
				'focus_keyword' => 'dog training', 'faq_items' => array( array( 'question' => 'What to feed?', 'answer' => 'Good puppy food and fresh water for your dog.' ) ),
			)
		);
		list( , $b ) = signed_post(
			'/article',
			array(
				'title' => 'Choosing food', 'content' => '<p>Body text about dog training that must stay unlinked.</p>', 'status' => 'publish', 'cluster_name' => 'Dogs',
				'focus_keyword' => 'puppy food',
				'faq_items' => array( array( 'question' => 'Where to start?', 'answer' => 'See <a href="https://ext.example/x" rel="noopener">dog training</a> basics, then plan dog training with your dog.' ) ),
			)
		);
		check( 2 === $b['internal_links_added'], 'one link out to the pillar and one in from it', $b );
		fresh();
		$a_url = QV_Internal_Linker::stable_url( get_post( $a['post_id'] ) );
		$bc    = get_post( $b['post_id'] )->post_content;
		$ac    = get_post( $a['post_id'] )->post_content;
		$link  = '<a href="' . $a_url . '" title="dog training" data-qv-autolink="true" data-qv-post="' . $a['post_id'] . '">dog training</a>';
		check( 1 === substr_count( $bc, $link ) && strpos( $bc, $link ) > strpos( $bc, 'class="faq-summary"' ), 'the pillar link sits in the FAQ block', $bc );
		check( false !== strpos( $bc, 'about dog training that must stay unlinked' ), 'the body keeps its text unlinked' );
		check( false !== strpos( $bc, '<a href="https://ext.example/x" rel="noopener">dog training</a> basics, then plan ' . $link ), 'a phrase inside a link is skipped; the source link stays', $bc );
		check( false !== strpos( $ac, '<a href="' . QV_Internal_Linker::stable_url( get_post( $b['post_id'] ) ) . '" title="puppy food" data-qv-autolink="true" data-qv-post="' . $b['post_id'] . '">puppy food</a>' ), 'the pillar got the incoming link', $ac );
		$rows = $wpdb->get_results( "SELECT source_post_id, target_post_id, anchor_text FROM $table ORDER BY id", ARRAY_A );
		check(
			array(
				array( 'source_post_id' => (string) $b['post_id'], 'target_post_id' => (string) $a['post_id'], 'anchor_text' => 'dog training' ),
				array( 'source_post_id' => (string) $a['post_id'], 'target_post_id' => (string) $b['post_id'], 'anchor_text' => 'puppy food' ),
			) === $rows,
			'both links recorded',
			$rows
		);

		$linker = new QV_Internal_Linker();
		$again  = $linker->add_links_for_post( $a['post_id'] ) + $linker->add_links_for_post( $b['post_id'] );
		check( 0 === $again && 2 === (int) $wpdb->get_var( "SELECT COUNT(*) FROM $table" ), 'a second run adds no link for any pair', $again );

		$hand = wp_insert_post( array( 'post_title' => 'Hand written', 'post_content' => '<div class="faq-section">puppy food</div>', 'post_status' => 'draft' ) );
		wp_set_object_terms( $hand, array( $a['cluster']['id'] ), 'qv_cluster' );
		wp_publish_post( $hand );
		check( 2 === (int) $wpdb->get_var( "SELECT COUNT(*) FROM $table" ), 'publishing a hand-written post runs no linker' );
	}
);

group(
	'every link of a published cluster leads to the post it names, with and without a permalink structure',
	function () use ( $wpdb, $table ) {
		qv_plain_theme();
		$home = getenv( 'QV_WP_URL' );
		// Follows every link of the posts, in their stored and in their public content, to the
		// post it should show.
		$follow = static function ( $form, array $ids, array $by_anchor ) use ( $wpdb, $table, $home ) {
			fresh();
			$followed = 0;
			foreach ( $ids as $key => $id ) {
				$stored = get_post( $id )->post_content;
				list( $status, $page ) = fetch_url( get_permalink( $id ) );
				check( 200 === $status && false !== strpos( $page, "postid-$id" ), "$form: $key's own address shows it", array( get_permalink( $id ), $status ) );
				foreach ( array( 'stored' => $stored, 'public' => $page ) as $where => $html ) {
					preg_match_all( '/<a href="([^"#]+)"( title="([^"]+)")?[^>]*>([^<]+)<\/a>/', $html, $links, PREG_SET_ORDER );
					foreach ( $links as $link ) {
						$url = html_entity_decode( $link[1] );
						if ( 0 !== strpos( $url, $home ) ) {
							continue;
						}
						$target = isset( $link[3] ) && '' !== $link[3]
							? (int) $wpdb->get_var( $wpdb->prepare( "SELECT target_post_id FROM $table WHERE source_post_id = %d AND anchor_text = %s", $id, $link[3] ) )
							: ( $by_anchor[ $link[4] ] ?? 0 );
						// A stored "?p=" link is sent on to the permalink under a structure, as a
						// browser follows it.
						list( $status, $landed ) = fetch_url( $url, 'stored' === $where );
						preg_match( '/<body class="[^"]*\bpostid-(\d+)\b/', $landed, $shown );
						check( $target > 0 && 200 === $status && (int) ( $shown[1] ?? 0 ) === $target, "$form: the $where link \"{$link[4]}\" of $key leads to post $target", array( $url, $status, $shown[1] ?? 'no post' ) );
						// The post holds the address that survives a change of structure or slug;
						// the page shows the target's own address, not one that redirects.
						$expected = 'public' === $where ? get_permalink( $target ) : QV_Internal_Linker::stable_url( get_post( $target ) );
						check( $expected === $url && ( 'public' === $where || false !== strpos( $url, '/?p=' . $target ) ), "$form: the $where link \"{$link[4]}\" of $key has the address $expected", $url );
						++$followed;
					}
				}
			}
			// Three marker links and three FAQ links (the pillar to both articles, grind to brew;
			// the others already link through their body), each in the stored and in the public
			// content.
			check( 2 * ( 3 + 3 ) === $followed, "$form: the links were found and followed", $followed );
		};
		$placed = array();
		foreach ( array( 'Plain' => '', 'Post name' => '/%postname%/' ) as $form => $structure ) {
			update_option( 'permalink_structure', $structure );
			flush_rewrite_rules();
			$c = sanitize_title( $form );
			// The body links through markers to the posts before it; the FAQs name each other.
			$sent = array(
				'pillar' => array( 'title' => "Coffee guide $form", 'focus_keyword' => "coffee guide $c", 'article_type' => 'pillar', 'content' => '<p>All about coffee.</p>', 'faq' => "Start with grinding beans $c and brewing methods $c." ),
				'grind'  => array( 'title' => "Grinding beans $form", 'focus_keyword' => "grinding beans $c", 'article_type' => 'cluster', 'content' => "<p>First read the [INTERNAL_LINK: coffee basics | coffee guide $c].</p>", 'faq' => "Our coffee guide $c and brewing methods $c help." ),
				'brew'   => array( 'title' => "Brewing methods $form", 'focus_keyword' => "brewing methods $c", 'article_type' => 'cluster', 'content' => "<p>Grind first: [INTERNAL_LINK: how to grind | grinding beans $c]. See the [INTERNAL_LINK: guide | coffee guide $c].</p>", 'faq' => "See the coffee guide $c and grinding beans $c." ),
			);
			$ids = array();
			foreach ( $sent as $key => $a ) {
				list( $status, $answer ) = signed_post(
					'/article',
					array(
						'title' => $a['title'], 'content' => $a['content'], 'status' => 'publish', 'cluster_name' => "Coffee $form", 'article_type' => $a['article_type'], 'focus_keyword' => $a['focus_keyword'],
						'faq_items' => array( array( 'question' => 'Where next?', 'answer' => $a['faq'] ) ),
					),
					'' === $structure
				);
				check( 201 === $status, "$form: $key published", $answer );
				$ids[ $key ] = (int) $answer['post_id'];
				$cluster_id  = (int) $answer['cluster']['id'];
			}
			fresh();
			// What each link should lead to: the markers by their anchor, the linker's links by
			// the pair it recorded.
			$placed[ $form ] = array( $ids, array( 'coffee basics' => $ids['pillar'], 'how to grind' => $ids['grind'], 'guide' => $ids['pillar'] ) );
			$follow( $form, $ids, $placed[ $form ][1] );

			if ( '' === $structure ) {
				// A link to "?p=" + id + "0" is no link to the post "?p=" + id.
				$other = get_permalink( $ids['grind'] ) . '0';
				$post  = wp_insert_post( array( 'post_title' => 'Beans again', 'post_status' => 'publish', 'post_content' => '<p>See <a href="' . $other . '">that</a>.</p><div class="faq-section"><p>About grinding beans plain.</p></div>' ) );
				wp_set_object_terms( $post, array( $cluster_id ), 'qv_cluster' );
				$linker = new QV_Internal_Linker();
				$linker->add_links_for_post( $post );
				fresh();
				check( false !== strpos( get_post( $post )->post_content, '<a href="' . get_permalink( $ids['grind'] ) . '" title="grinding beans plain"' ), 'Plain: a link to "?p=" + id + "0" is not taken for one to the post', get_post( $post )->post_content );
			}
		}

		// The owner switches back to Plain and renames the pillar's slug there (where WordPress can
		// no longer guess a post from an old address), then goes back to "Post name": the links
		// placed under "Post name" still lead to their posts.
		update_option( 'permalink_structure', '' );
		flush_rewrite_rules();
		$follow( 'Post name, then Plain', $placed['Post name'][0], $placed['Post name'][1] );
		wp_update_post( array( 'ID' => $placed['Post name'][0]['pillar'], 'post_name' => 'coffee-guide-renamed' ) );
		$follow( 'Post name, then Plain, pillar renamed', $placed['Post name'][0], $placed['Post name'][1] );
		update_option( 'permalink_structure', '/%postname%/' );
		flush_rewrite_rules();
		$follow( 'Post name again, pillar renamed', $placed['Post name'][0], $placed['Post name'][1] );
	}
);

group(
	'an automatic link of an earlier version, written with a fixed address, shows its target\'s current address',
	function () use ( $wpdb, $table ) {
		qv_plain_theme();
		$target = wp_insert_post( array( 'post_title' => 'Old target', 'post_name' => 'old-target', 'post_status' => 'publish', 'post_content' => 'x' ) );
		$source = wp_insert_post( array( 'post_title' => 'Old source', 'post_name' => 'old-source', 'post_status' => 'publish', 'post_content' => '<p>See <a href="' . home_url( '/old-target/' ) . '" title="old target" data-qv-autolink="true">old target</a>.</p>' ) );
		$wpdb->insert( $table, array( 'source_post_id' => $source, 'target_post_id' => $target, 'anchor_text' => 'old target', 'cluster_id' => 0 ) );
		update_option( 'permalink_structure', '' );
		flush_rewrite_rules();
		fresh();
		list( , $page ) = fetch_url( get_permalink( $source ) );
		check( false !== strpos( $page, '<a href="' . esc_url( get_permalink( $target ) ) . '" title="old target"' ), 'Plain: the old link shows ?p= of its target', $page );
		update_option( 'permalink_structure', '/%postname%/' );
		flush_rewrite_rules();
	}
);

group(
	'callbacks: signed, cut in the log, no redirect followed, retried three times',
	function () {
		$fake = start_fake( array( 'callback_status' => 500, 'callback_body' => str_repeat( 'e', 400 ) ) );
		$log  = getenv( 'QV_TMP' ) . '/php-errors.log';
		ini_set( 'error_log', $log );
		try {
			list( $code, $answer ) = QV_API::process_article( array( 'title' => 'No callback', 'content' => '<p>x</p>', 'brief_id' => 9 ) );
			check( 201 === $code && '' === get_post_meta( $answer['post_id'], '_qv_callback_status', true ) && array() === fake_state( $fake )['requests'], 'without callback options nothing is sent' );

			update_option( 'qv_callback_url', $fake['url'] . '/callback' );
			update_option( 'qv_callback_api_key', 'cb-key' );
			list( $code, $answer ) = QV_API::process_article( array( 'title' => 'With callback', 'content' => '<p>x</p>', 'brief_id' => 10, 'site_id' => 4, 'status' => 'publish' ) );
			$id  = $answer['post_id'];
			$req = fake_state( $fake )['requests'][0];
			check( 201 === $code, 'the failing callback does not change the answer', $code );
			check( hash_hmac( 'sha256', $req['body'], getenv( 'QV_WP_SECRET' ) ) === $req['signature'] && 'Bearer cb-key' === $req['authorization'], 'signed over the exact body, with the bearer key', $req );
			$sent = json_decode( $req['body'], true );
			check( array( 'brief_id', 'site_id', 'wordpress_post_id', 'url', 'status', 'title', 'slug', 'published_at', 'cluster' ) === array_keys( $sent ) && 10 === $sent['brief_id'] && 4 === $sent['site_id'] && 'published' === $sent['status'], 'body keys in order', $sent );
			check( 'failed' === get_post_meta( $id, '_qv_callback_status', true ) && 'HTTP 500: ' . str_repeat( 'e', 400 ) === get_post_meta( $id, '_qv_callback_error', true ), 'failure stored with the whole answer' );
			$lines = preg_grep( '/\[Quorvane\] Callback returned HTTP 500: /', file( $log ) );
			check( 1 === count( $lines ) && 1 === preg_match( '/Callback returned HTTP 500: e{300}$/', rtrim( end( $lines ) ) ), 'the log line carries the first 300 characters only', $lines );

			set_fake_state( $fake, array( 'callback_status' => 302, 'callback_location' => 'http://localhost:' . wp_parse_url( $fake['url'], PHP_URL_PORT ) . '/callback', 'requests' => array() ) );
			check( false === QV_Callback::notify_published( $id, 10, 4 ), 'a redirect is a failure' );
			check( 1 === count( fake_state( $fake )['requests'] ) && 0 === strpos( get_post_meta( $id, '_qv_callback_error', true ), 'HTTP 302: ' ), 'and is not followed', fake_state( $fake )['requests'] );

			set_fake_state( $fake, array( 'callback_status' => 500, 'callback_location' => '' ) );
			for ( $hour = 1; $hour <= 3; $hour++ ) {
				QV_Callback::retry_failed();
			}
			check( 'failed' === get_post_meta( $id, '_qv_callback_status', true ) && '3' === get_post_meta( $id, '_qv_callback_retries', true ), 'three failing retries leave it failed with 3 retries' );
			QV_Callback::retry_failed();
			check( 'permanently_failed' === get_post_meta( $id, '_qv_callback_status', true ), 'the fourth run marks it permanently failed' );

			update_post_meta( $id, '_qv_callback_status', 'failed' );
			update_post_meta( $id, '_qv_callback_retries', 0 );
			set_fake_state( $fake, array( 'callback_status' => 201 ) );
			QV_Callback::retry_failed();
			check( 'success' === get_post_meta( $id, '_qv_callback_status', true ) && '1' === get_post_meta( $id, '_qv_callback_retries', true ), 'a 201 counts as success' );
		} finally {
			stop_fake( $fake );
			update_option( 'qv_callback_url', '' );
			update_option( 'qv_callback_api_key', '' );
		}
	}
);

finish();
