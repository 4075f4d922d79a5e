<?php
// The WordPress side of e2e_road.mjs, as an owner would meet it; prints JSON:
//
//   php road_inspect.php install ARCHIVE   the plugin from the program's download, in place of the
//                                          harness's copy (activate it next); a plain theme that
//                                          shows posts
//   php road_inspect.php theme             that theme alone
//   php road_inspect.php deactivate|activate
//   php road_inspect.php post ID           body, categories, clusters, pictures and meta of one post
//   php road_inspect.php admin PAGE        an admin page of the plugin as the administrator sees it
//   php road_inspect.php permalinks plain|pretty   the permalink setting; the published posts and
//                                          the article address the plugin's settings page shows
require __DIR__ . '/lib.php';
require_once ABSPATH . 'wp-admin/includes/plugin.php';

const QV_ARCHIVE_PLUGIN = 'plugin-quorvane/quorvane.php';

function qv_login_jar() {
	$jar = getenv( 'QV_TMP' ) . '/road-cookies-' . uniqid() . '.txt';
	http( 'GET', '/wp-login.php', null, array(), $jar );
	$ch = curl_init( getenv( 'QV_WP_URL' ) . '/wp-login.php' );
	curl_setopt_array(
		$ch,
		array(
			CURLOPT_POST           => true,
			CURLOPT_POSTFIELDS     => http_build_query( array( 'log' => 'admin', 'pwd' => 'admin-pass-123', 'wp-submit' => 'Log In', 'testcookie' => 1 ) ),
			CURLOPT_RETURNTRANSFER => true,
			CURLOPT_COOKIEFILE     => $jar,
			CURLOPT_COOKIEJAR      => $jar,
			CURLOPT_HTTPHEADER     => array( 'Cookie: wordpress_test_cookie=WP%20Cookie%20check' ),
		)
	);
	curl_exec( $ch );
	curl_close( $ch );
	return $jar;
}

$what = $argv[1] ?? '';
$out  = array();
switch ( $what ) {
	case 'install':
		deactivate_plugins( 'quorvane/quorvane.php' );
		$plugins = WP_CONTENT_DIR . '/plugins';
		@unlink( $plugins . '/quorvane' ); // the harness's link to the source tree
		// As WordPress unpacks an uploaded plugin.
		require_once ABSPATH . 'wp-admin/includes/file.php';
		WP_Filesystem();
		$unzipped         = unzip_file( $argv[2], $plugins );
		$out['extracted'] = true === $unzipped ? true : $unzipped->get_error_message();
		// Activated by the next call: this process still holds the harness's copy.
		$out['theme'] = qv_plain_theme();
		break;
	case 'theme':
		$out['theme'] = qv_plain_theme();
		break;
	case 'deactivate':
		deactivate_plugins( QV_ARCHIVE_PLUGIN );
		$out['active'] = is_plugin_active( QV_ARCHIVE_PLUGIN );
		break;
	case 'activate':
		$activated     = activate_plugin( QV_ARCHIVE_PLUGIN );
		$out['active'] = ! is_wp_error( $activated );
		flush_rewrite_rules();
		break;
	case 'post':
		fresh();
		$id      = (int) $argv[2];
		$post    = get_post( $id );
		$mine    = get_posts( array( 'post_type' => 'attachment', 'post_parent' => $id, 'post_status' => 'inherit', 'posts_per_page' => -1, 'fields' => 'ids' ) );
		$all     = get_posts( array( 'post_type' => 'attachment', 'post_status' => 'inherit', 'posts_per_page' => -1, 'fields' => 'ids' ) );
		$files   = 0;
		$uploads = wp_get_upload_dir()['basedir'];
		if ( is_dir( $uploads ) ) {
			foreach ( new RecursiveIteratorIterator( new RecursiveDirectoryIterator( $uploads, FilesystemIterator::SKIP_DOTS ) ) as $file ) {
				++$files;
			}
		}
		$out = array(
			'type'            => $post ? $post->post_type : null,
			'status'          => $post ? $post->post_status : null,
			'url'             => $post ? get_permalink( $post ) : null,
			'content'         => $post ? $post->post_content : null,
			'categories'      => wp_get_object_terms( $id, 'category', array( 'fields' => 'names' ) ),
			'clusters'        => wp_get_object_terms( $id, 'qv_cluster', array( 'fields' => 'slugs' ) ),
			'product_names'   => get_post_meta( $id, '_qv_product_names', true ),
			'attachments'     => count( $mine ),
			'all_attachments' => count( $all ),
			'upload_files'    => $files,
			'thumbnail'       => (int) get_post_thumbnail_id( $id ),
		);
		break;
	case 'admin':
		list( $status, $html ) = http( 'GET', '/wp-admin/admin.php?page=' . rawurlencode( $argv[2] ), null, array(), qv_login_jar() );
		$out = array(
			'status' => $status,
			'html'   => is_string( $html ) ? $html : json_encode( $html ),
		);
		break;
	case 'permalinks':
		// "plain" is Settings → Permalinks → Plain, WordPress's own default without URL rewriting.
		global $wp_rewrite;
		$wp_rewrite->set_permalink_structure( 'plain' === $argv[2] ? '' : '/%postname%/' );
		flush_rewrite_rules();
		$out = array(
			'structure' => get_option( 'permalink_structure' ),
			'posts'     => (int) wp_count_posts( 'post' )->publish,
			'rest_url'  => rest_url( 'quorvane/v1/article' ),
		);
		break;
	default:
		fwrite( STDERR, "unknown: $what\n" );
		exit( 2 );
}
echo json_encode( $out, JSON_UNESCAPED_SLASHES );
