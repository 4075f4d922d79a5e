<?php
/**
 * Internal links list.
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}
global $wpdb;
$qv_table    = $wpdb->prefix . 'qv_internal_links';
$qv_total    = (int) $wpdb->get_var( "SELECT COUNT(*) FROM {$qv_table}" ); // phpcs:ignore WordPress.DB
$qv_sources  = (int) $wpdb->get_var( "SELECT COUNT(DISTINCT source_post_id) FROM {$qv_table}" ); // phpcs:ignore WordPress.DB
$qv_targets  = (int) $wpdb->get_var( "SELECT COUNT(DISTINCT target_post_id) FROM {$qv_table}" ); // phpcs:ignore WordPress.DB
$qv_page     = isset( $_GET['paged'] ) ? max( 1, absint( $_GET['paged'] ) ) : 1; // phpcs:ignore WordPress.Security.NonceVerification.Recommended
$qv_per_page = 25;
$qv_rows     = $wpdb->get_results( // phpcs:ignore WordPress.DB
	$wpdb->prepare(
		"SELECT l.*, s.post_title AS source_title, t.post_title AS target_title FROM {$qv_table} l LEFT JOIN {$wpdb->posts} s ON s.ID = l.source_post_id LEFT JOIN {$wpdb->posts} t ON t.ID = l.target_post_id ORDER BY l.created_at DESC, l.id DESC LIMIT %d OFFSET %d", // phpcs:ignore WordPress.DB
		$qv_per_page,
		( $qv_page - 1 ) * $qv_per_page
	)
);
?>
<div class="wrap qv-admin">
	<h1><?php esc_html_e( 'Internal Links', 'quorvane' ); ?></h1>
	<div class="qv-stats">
		<div class="qv-stat"><strong><?php echo (int) $qv_total; ?></strong><br><?php esc_html_e( 'Total Links', 'quorvane' ); ?></div>
		<div class="qv-stat"><strong><?php echo (int) $qv_sources; ?></strong><br><?php esc_html_e( 'Articles Linking Out', 'quorvane' ); ?></div>
		<div class="qv-stat"><strong><?php echo (int) $qv_targets; ?></strong><br><?php esc_html_e( 'Articles Receiving Links', 'quorvane' ); ?></div>
	</div>
	<?php if ( ! $qv_rows ) : ?>
		<p><?php esc_html_e( 'No internal links tracked yet. Links are created automatically when articles are published via the Quorvane API.', 'quorvane' ); ?></p>
	<?php else : ?>
		<table class="widefat striped">
			<thead><tr><th><?php esc_html_e( 'From', 'quorvane' ); ?></th><th>→</th><th><?php esc_html_e( 'To', 'quorvane' ); ?></th><th><?php esc_html_e( 'Anchor Text', 'quorvane' ); ?></th><th><?php esc_html_e( 'Date', 'quorvane' ); ?></th></tr></thead>
			<tbody>
			<?php foreach ( $qv_rows as $qv_row ) : ?>
				<tr>
					<td><?php echo null === $qv_row->source_title ? esc_html__( '(deleted)', 'quorvane' ) : '<a href="' . esc_url( get_edit_post_link( $qv_row->source_post_id ) ) . '">' . esc_html( $qv_row->source_title ) . '</a>'; ?></td>
					<td>→</td>
					<td><?php echo null === $qv_row->target_title ? esc_html__( '(deleted)', 'quorvane' ) : '<a href="' . esc_url( get_edit_post_link( $qv_row->target_post_id ) ) . '">' . esc_html( $qv_row->target_title ) . '</a>'; ?></td>
					<td><code><?php echo esc_html( $qv_row->anchor_text ); ?></code></td>
					<td><?php echo esc_html( mysql2date( get_option( 'date_format' ) . ' H:i', $qv_row->created_at ) ); ?></td>
				</tr>
			<?php endforeach; ?>
			</tbody>
		</table>
		<?php
		$qv_pages = (int) ceil( $qv_total / $qv_per_page );
		if ( $qv_pages > 1 ) {
			echo '<div class="tablenav"><div class="tablenav-pages">' . wp_kses_post(
				paginate_links(
					array(
						'base'    => add_query_arg( 'paged', '%#%' ),
						'format'  => '',
						'current' => $qv_page,
						'total'   => $qv_pages,
					)
				)
			) . '</div></div>';
		}
		?>
	<?php endif; ?>
</div>
