<?php
// Prints what WordPress holds for one post as JSON: php inspect.php POST_ID
require __DIR__ . '/lib.php';
$id   = (int) $argv[1];
$post = get_post( $id );
$atts = get_posts( array( 'post_type' => 'attachment', 'post_parent' => $id, 'post_status' => 'inherit', 'posts_per_page' => -1 ) );
echo json_encode(
	array(
		'post'        => $post ? array(
			'title'   => $post->post_title,
			'slug'    => $post->post_name,
			'excerpt' => $post->post_excerpt,
			'status'  => $post->post_status,
			'type'    => $post->post_type,
			'content' => $post->post_content,
		) : null,
		'meta'        => array(
			'meta_title'       => get_post_meta( $id, '_qv_meta_title', true ),
			'meta_description' => get_post_meta( $id, '_qv_meta_description', true ),
			'focus_keyword'    => get_post_meta( $id, '_qv_focus_keyword', true ),
			'brief_id'         => get_post_meta( $id, '_qv_brief_id', true ),
		),
		'categories'  => wp_get_post_categories( $id, array( 'fields' => 'names' ) ),
		'attachments' => array_map( 'wp_get_attachment_url', wp_list_pluck( $atts, 'ID' ) ),
		'quorvane_posts' => count( get_posts( array( 'post_type' => 'post', 'post_status' => 'any', 'posts_per_page' => -1, 'meta_key' => '_qv_created_by', 'meta_value' => 'quorvane' ) ) ),
	),
	JSON_UNESCAPED_SLASHES
);
