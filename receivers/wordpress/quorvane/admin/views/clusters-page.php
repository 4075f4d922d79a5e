<?php
/**
 * Cluster overview.
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}
$qv_terms = get_terms(
	array(
		'taxonomy'   => QV_Cluster::TAXONOMY,
		'hide_empty' => false,
		'orderby'    => 'name',
	)
);
?>
<div class="wrap qv-admin">
	<h1><?php esc_html_e( 'Cluster Overview', 'quorvane' ); ?></h1>
	<?php if ( empty( $qv_terms ) || is_wp_error( $qv_terms ) ) : ?>
		<p><?php esc_html_e( 'No clusters found. Clusters are created automatically when articles are published via the Quorvane API.', 'quorvane' ); ?></p>
	<?php else : ?>
		<div class="qv-cluster-grid">
		<?php
		foreach ( $qv_terms as $qv_term ) :
			$qv_posts     = QV_Cluster::get_cluster_posts( $qv_term->term_id );
			$qv_published = count( array_filter( $qv_posts, static fn( $p ) => 'publish' === $p->post_status ) );
			$qv_drafts    = count( $qv_posts ) - $qv_published;
			$qv_pillar    = QV_Cluster::get_pillar_post( $qv_term->term_id );
			?>
			<div>
			<div class="qv-cluster-card">
				<h2><?php echo esc_html( $qv_term->name ); ?></h2>
				<p>
					<span class="qv-chip"><?php echo (int) count( $qv_posts ); ?> <?php esc_html_e( 'articles', 'quorvane' ); ?></span>
					<span class="qv-chip"><?php echo (int) $qv_published; ?> <?php esc_html_e( 'published', 'quorvane' ); ?></span>
					<?php if ( $qv_drafts ) : ?>
						<span class="qv-chip"><?php echo (int) $qv_drafts; ?> <?php esc_html_e( 'drafts', 'quorvane' ); ?></span>
					<?php endif; ?>
				</p>
				<?php if ( $qv_pillar ) : ?>
					<p><strong><?php esc_html_e( 'PILLAR ARTICLE', 'quorvane' ); ?></strong><br>
						<a href="<?php echo esc_url( get_edit_post_link( $qv_pillar->ID ) ); ?>"><?php echo esc_html( get_the_title( $qv_pillar ) ); ?></a>
						<?php if ( 'publish' === $qv_pillar->post_status ) : ?>
							— <a href="<?php echo esc_url( get_permalink( $qv_pillar ) ); ?>" target="_blank" rel="noopener"><?php esc_html_e( 'View', 'quorvane' ); ?></a>
						<?php endif; ?>
					</p>
				<?php else : ?>
					<p class="qv-amber"><?php esc_html_e( 'No pillar article assigned yet.', 'quorvane' ); ?></p>
				<?php endif; ?>
				<details><summary><?php esc_html_e( 'Show all articles', 'quorvane' ); ?></summary><ul>
				<?php
				foreach ( $qv_posts as $qv_post ) :
					$qv_type = (string) get_post_meta( $qv_post->ID, '_qv_article_type', true );
					?>
					<li><span title="<?php echo esc_attr( $qv_type ); ?>"><?php echo 'pillar' === $qv_type ? '★' : '○'; ?></span>
						<a href="<?php echo esc_url( get_edit_post_link( $qv_post->ID ) ); ?>"><?php echo esc_html( get_the_title( $qv_post ) ); ?></a>
						<?php echo wp_kses_post( QV_Cluster::render_type_badge( $qv_type ) ); ?>
						<span class="<?php echo 'publish' === $qv_post->post_status ? 'qv-green' : 'qv-amber'; ?>">(<?php echo esc_html( $qv_post->post_status ); ?>)</span></li>
				<?php endforeach; ?>
				</ul></details>
			</div>
			<form method="post" action="<?php echo esc_url( admin_url( 'admin-post.php' ) ); ?>" onsubmit="return confirm('<?php echo esc_js( __( 'Re-run internal linking across every published post in this cluster? Existing external/source links are never touched.', 'quorvane' ) ); ?>');">
				<input type="hidden" name="action" value="qv_distribute_cluster_links">
				<input type="hidden" name="cluster_id" value="<?php echo (int) $qv_term->term_id; ?>">
				<?php wp_nonce_field( 'qv_distribute_cluster_links_' . $qv_term->term_id ); ?>
				<button type="submit" class="button button-secondary qv-full"><?php esc_html_e( 'Distribute internal links across cluster', 'quorvane' ); ?></button>
			</form>
			</div>
		<?php endforeach; ?>
		</div>
	<?php endif; ?>
</div>
