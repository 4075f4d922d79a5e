<?php
/**
 * Product-review overview.
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}
$qv_reviews    = get_posts(
	array(
		'post_type'      => QV_Product::POST_TYPE,
		'post_status'    => array( 'publish', 'draft', 'pending', 'future' ),
		'posts_per_page' => -1,
		'orderby'        => 'date',
		'order'          => 'DESC',
	)
);
$qv_categories = get_terms(
	array(
		'taxonomy'   => QV_Product::TAXONOMY,
		'hide_empty' => false,
	)
);
$qv_categories = is_wp_error( $qv_categories ) ? array() : $qv_categories;
$qv_published  = count( array_filter( $qv_reviews, static fn( $p ) => 'publish' === $p->post_status ) );
$qv_products   = 0;
foreach ( $qv_reviews as $qv_review ) {
	$qv_products += (int) get_post_meta( $qv_review->ID, '_qv_product_count', true );
}
?>
<div class="wrap qv-admin">
	<h1><?php esc_html_e( 'Product Reviews', 'quorvane' ); ?></h1>
	<div class="qv-stats">
		<div class="qv-stat"><strong><?php echo (int) count( $qv_reviews ); ?></strong><br><?php esc_html_e( 'Total Reviews', 'quorvane' ); ?></div>
		<div class="qv-stat"><strong><?php echo (int) $qv_published; ?></strong><br><?php esc_html_e( 'Published', 'quorvane' ); ?></div>
		<div class="qv-stat"><strong><?php echo (int) ( count( $qv_reviews ) - $qv_published ); ?></strong><br><?php esc_html_e( 'Drafts', 'quorvane' ); ?></div>
		<div class="qv-stat"><strong><?php echo (int) $qv_products; ?></strong><br><?php esc_html_e( 'Products Reviewed', 'quorvane' ); ?></div>
		<div class="qv-stat"><strong><?php echo (int) count( $qv_categories ); ?></strong><br><?php esc_html_e( 'Categories', 'quorvane' ); ?></div>
	</div>
	<?php if ( ! $qv_reviews ) : ?>
		<p><?php esc_html_e( 'No product reviews found. Product reviews are created automatically when product-type articles are published via the Quorvane API.', 'quorvane' ); ?></p>
		<p><?php esc_html_e( 'Use the shortcode', 'quorvane' ); ?> <code>[qv_product_reviews]</code> <?php esc_html_e( 'to display product reviews on any page.', 'quorvane' ); ?></p>
	<?php else : ?>
		<p><?php esc_html_e( 'Shortcode:', 'quorvane' ); ?> <code>[qv_product_reviews]</code> — <?php esc_html_e( 'Filter by category:', 'quorvane' ); ?> <code>[qv_product_reviews category="slug"]</code></p>
		<table class="widefat striped">
			<thead><tr><th><?php esc_html_e( 'Title', 'quorvane' ); ?></th><th><?php esc_html_e( 'Category', 'quorvane' ); ?></th><th><?php esc_html_e( 'Products', 'quorvane' ); ?></th><th><?php esc_html_e( 'Status', 'quorvane' ); ?></th><th><?php esc_html_e( 'Cluster', 'quorvane' ); ?></th><th><?php esc_html_e( 'Date', 'quorvane' ); ?></th></tr></thead>
			<tbody>
			<?php
			foreach ( $qv_reviews as $qv_review ) :
				$qv_names   = get_post_meta( $qv_review->ID, '_qv_product_names', true );
				$qv_cats    = get_the_terms( $qv_review, QV_Product::TAXONOMY );
				$qv_cluster = QV_Cluster::get_post_cluster( $qv_review->ID );
				$qv_is_pub  = 'publish' === $qv_review->post_status;
				?>
				<tr>
					<td><strong><a href="<?php echo esc_url( get_edit_post_link( $qv_review->ID ) ); ?>"><?php echo esc_html( get_the_title( $qv_review ) ); ?></a></strong>
						<br><small><?php echo esc_html( is_array( $qv_names ) ? implode( ', ', $qv_names ) : '' ); ?></small></td>
					<td>
					<?php
					foreach ( is_array( $qv_cats ) ? $qv_cats : array() as $qv_cat ) {
						echo '<span class="qv-chip">' . esc_html( $qv_cat->name ) . '</span> ';
					}
					?>
					</td>
					<td><?php echo (int) get_post_meta( $qv_review->ID, '_qv_product_count', true ); ?></td>
					<td><span class="<?php echo $qv_is_pub ? 'qv-status-green' : 'qv-status-amber'; ?>"><?php echo esc_html( ucfirst( $qv_review->post_status ) ); ?></span></td>
					<td><?php echo $qv_cluster ? esc_html( $qv_cluster->name ) : '—'; ?></td>
					<td><?php echo esc_html( get_the_date( 'Y-m-d H:i', $qv_review ) ); ?>
						<?php if ( $qv_is_pub ) : ?>
							<a href="<?php echo esc_url( get_permalink( $qv_review ) ); ?>" target="_blank" rel="noopener"><?php esc_html_e( 'View', 'quorvane' ); ?> →</a>
						<?php endif; ?>
					</td>
				</tr>
			<?php endforeach; ?>
			</tbody>
		</table>
	<?php endif; ?>
</div>
