<?php
/**
 * Settings page.
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}
?>
<div class="wrap qv-admin">
	<h1><?php esc_html_e( 'Quorvane', 'quorvane' ); ?></h1>

	<div class="qv-box qv-box-api">
		<h2><?php esc_html_e( 'API Endpoint', 'quorvane' ); ?></h2>
		<p><code><?php echo esc_html( rest_url( 'quorvane/v1/article' ) ); ?></code></p>
		<p><?php esc_html_e( 'Configure this URL in your n8n workflow as the webhook destination. Send a POST request with JSON body containing the article data.', 'quorvane' ); ?></p>
		<p><strong><?php esc_html_e( 'Authentication', 'quorvane' ); ?></strong>:
			<?php echo wp_kses( __( 'Each request must be signed with the webhook secret, as below. The secret itself is never sent: a bearer token or any other header holding it is refused.', 'quorvane' ), array( 'code' => array() ) ); ?></p>
		<p><?php echo wp_kses( __( 'A signed request carries the send time in Unix seconds in <code>X-Quorvane-Timestamp</code>, a value new for each request in <code>X-Quorvane-Nonce</code> and, in <code>X-Quorvane-Signature</code>, the lowercase hex HMAC-SHA256 with the webhook secret over the time stamp, the nonce and the raw body, joined by full stops (<code>{timestamp}.{nonce}.{body}</code>). The time stamp must be within 5 minutes of this site\'s clock, and the same signature is accepted only once, so a copied request cannot be sent again. An <code>X-Webhook-Signature</code> (the HMAC of the body alone) may come along and must then match too, but is not enough on its own.', 'quorvane' ), array( 'code' => array() ) ); ?></p>
	</div>

	<div class="qv-box qv-box-health">
		<h2><?php esc_html_e( 'Health Check', 'quorvane' ); ?></h2>
		<p><code><?php echo esc_html( rest_url( 'quorvane/v1/health' ) ); ?></code></p>
		<p><?php esc_html_e( 'Public endpoint to verify the plugin is active. No authentication required.', 'quorvane' ); ?></p>
	</div>

	<?php QV_Queue::render_status_section(); ?>

	<form method="post" action="options.php">
		<?php
		settings_fields( 'qv_settings' );
		do_settings_sections( 'quorvane' );
		submit_button();
		?>
	</form>

	<div class="qv-box qv-box-payload">
		<h2><?php esc_html_e( 'Expected JSON Payload', 'quorvane' ); ?></h2>
		<?php
		$qv_sample = array(
			'title'              => 'How to Choose Running Shoes',
			'content'            => '<h2>Introduction</h2><p>Article body...</p>',
			'excerpt'            => 'A short summary of the article.',
			'meta_description'   => 'Learn how to choose the right running shoes.',
			'focus_keyword'      => 'running shoes',
			'secondary_keywords' => array( 'trail shoes', 'shoe size' ),
			'category'           => 'Running',
			'categories'         => array( 'Running', 'Gear' ),
			'tags'               => array( 'shoes', 'running' ),
			'cluster_name'       => 'Running Gear Guide',
			'cluster_slug'       => 'running-gear-guide',
			'article_type'       => 'cluster',
			'featured_image_url' => 'https://example.com/image.jpg',
			'slug'               => 'how-to-choose-running-shoes',
			'brief_id'           => 123,
			'site_id'            => 1,
		);
		?>
		<pre><?php echo esc_html( wp_json_encode( $qv_sample, JSON_PRETTY_PRINT | JSON_UNESCAPED_SLASHES ) ); ?></pre>
		<p><?php echo wp_kses( __( 'Only <code>title</code> and <code>content</code> are required. All other fields are optional.', 'quorvane' ), array( 'code' => array() ) ); ?></p>
	</div>
</div>
