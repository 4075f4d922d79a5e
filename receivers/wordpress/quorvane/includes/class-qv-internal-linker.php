<?php
/**
 * Links between the published articles of one cluster, placed only inside the FAQ block.
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}

/**
 * The internal linker.
 */
class QV_Internal_Linker {

	/**
	 * Known (source, target) pairs: "source:target" => true.
	 *
	 * @var array
	 */
	private $cache = array();

	/**
	 * Links that wait for their content to be saved: source => list of rows.
	 *
	 * @var array
	 */
	private $pending = array();

	/**
	 * Adds outgoing and incoming links for a post.
	 *
	 * @param int $post_id Post.
	 * @return int Links added.
	 */
	public function add_links_for_post( $post_id ) {
		$post    = get_post( $post_id );
		$cluster = $post ? QV_Cluster::get_post_cluster( $post_id ) : null;
		if ( ! $post || ! $cluster ) {
			return 0;
		}
		$max    = (int) get_option( 'qv_max_internal_links', 3 );
		$pillar = '1' === (string) get_option( 'qv_link_to_pillar', '1' );
		$type   = (string) get_post_meta( $post_id, '_qv_article_type', true );
		$posts  = QV_Cluster::get_cluster_posts( $cluster->term_id, null, 'publish' );
		$this->load_cache( $cluster->term_id );
		return $this->outgoing( $post, $cluster, $posts, $max, $pillar, $type ) + $this->incoming( $post, $cluster, $posts, $type );
	}

	/**
	 * Fills the cache with the cluster's recorded links.
	 *
	 * @param int $cluster_id Cluster.
	 */
	private function load_cache( $cluster_id ) {
		global $wpdb;
		$table = $wpdb->prefix . 'qv_internal_links';
		$rows  = $wpdb->get_results( $wpdb->prepare( "SELECT source_post_id, target_post_id FROM {$table} WHERE cluster_id = %d", $cluster_id ) ); // phpcs:ignore WordPress.DB
		foreach ( (array) $rows as $row ) {
			$this->cache[ $row->source_post_id . ':' . $row->target_post_id ] = true;
		}
	}

	/**
	 * Whether source already links to target.
	 *
	 * @param int $source Source.
	 * @param int $target Target.
	 * @return bool
	 */
	private function link_exists( $source, $target ) {
		global $wpdb;
		if ( $this->cache ) {
			return isset( $this->cache[ $source . ':' . $target ] );
		}
		$table = $wpdb->prefix . 'qv_internal_links';
		return (bool) $wpdb->get_var( $wpdb->prepare( "SELECT 1 FROM {$table} WHERE source_post_id = %d AND target_post_id = %d", $source, $target ) ); // phpcs:ignore WordPress.DB
	}

	/**
	 * Links from the post.
	 *
	 * @param WP_Post   $post    Post.
	 * @param WP_Term   $cluster Cluster.
	 * @param WP_Post[] $posts   Published cluster posts.
	 * @param int       $max     Maximum links.
	 * @param bool      $pillar_on Pillar linking.
	 * @param string    $type    Post's type.
	 * @return int
	 */
	private function outgoing( $post, $cluster, $posts, $max, $pillar_on, $type ) {
		// The maximum counts the links this linker placed in the post; the writer's own links,
		// source citations and the FAQ's jump links leave it untouched.
		$content = $post->post_content;
		$budget  = $max - substr_count( $content, 'data-qv-autolink="true"' );
		if ( $budget <= 0 ) {
			return 0;
		}
		$added     = 0;
		$pillar    = QV_Cluster::get_pillar_post( $cluster->term_id );
		$pillar_id = $pillar ? $pillar->ID : 0;
		if ( 'pillar' !== $type && $pillar_on && $pillar && $pillar->ID !== $post->ID && 'publish' === $pillar->post_status ) {
			$new = $this->try_link( $content, $post->ID, $pillar, $cluster->term_id );
			if ( null !== $new ) {
				$content = $new;
				++$added;
			}
		}
		$targets = $posts;
		shuffle( $targets );
		foreach ( $targets as $target ) {
			if ( $added >= $budget ) {
				break;
			}
			if ( $target->ID === $post->ID || ( $pillar_on && $target->ID === $pillar_id ) ) {
				continue;
			}
			$new = $this->try_link( $content, $post->ID, $target, $cluster->term_id );
			if ( null !== $new ) {
				$content = $new;
				++$added;
			}
		}
		if ( 0 === $added ) {
			return 0;
		}
		if ( ! self::citations_kept( $post->post_content, $content ) ) {
			error_log( '[quorvane] Aborted outgoing-link save for post ' . $post->ID . ' — external source anchor would have been lost.' ); // phpcs:ignore WordPress.PHP.DevelopmentFunctions
			unset( $this->pending[ $post->ID ] );
			return 0;
		}
		$this->save( array( $post->ID => $content ) );
		return $added;
	}

	/**
	 * Links to the post.
	 *
	 * @param WP_Post   $post    Post.
	 * @param WP_Term   $cluster Cluster.
	 * @param WP_Post[] $posts   Published cluster posts.
	 * @param string    $type    Post's type.
	 * @return int
	 */
	private function incoming( $post, $cluster, $posts, $type ) {
		$limit     = 'pillar' === $type ? count( $posts ) : 2;
		$collected = array();
		foreach ( $posts as $source ) {
			if ( count( $collected ) >= $limit ) {
				break;
			}
			if ( $source->ID === $post->ID || $this->link_exists( $source->ID, $post->ID ) ) {
				continue;
			}
			$fresh = get_post( $source->ID );
			$new   = $this->try_link( $fresh->post_content, $source->ID, $post, $cluster->term_id );
			if ( null === $new ) {
				continue;
			}
			if ( ! self::citations_kept( $fresh->post_content, $new ) ) {
				error_log( '[quorvane] Skipped incoming-link update on post ' . $source->ID . ' — external source anchor would have been lost.' ); // phpcs:ignore WordPress.PHP.DevelopmentFunctions
				unset( $this->pending[ $source->ID ] );
				continue;
			}
			$collected[ $source->ID ] = $new;
		}
		$this->save( $collected );
		return count( $collected );
	}

	/**
	 * Saves contents and records their links, with the publish handler detached.
	 *
	 * @param array $contents Post id => content.
	 */
	private function save( array $contents ) {
		global $wpdb;
		if ( ! $contents ) {
			return;
		}
		$table = $wpdb->prefix . 'qv_internal_links';
		foreach ( $contents as $id => $content ) {
			$saved = QV_Product::save_own_markup( $id, $content );
			if ( is_wp_error( $saved ) ) {
				continue;
			}
			foreach ( $this->pending[ $id ] ?? array() as $row ) {
				$wpdb->query( $wpdb->prepare( "INSERT IGNORE INTO {$table} (source_post_id, target_post_id, anchor_text, cluster_id, created_at) VALUES (%d, %d, %s, %d, %s)", $id, $row[0], $row[1], $row[2], current_time( 'mysql' ) ) ); // phpcs:ignore WordPress.DB
			}
			unset( $this->pending[ $id ] );
		}
	}

	/**
	 * Phrases of the target that may become anchors.
	 *
	 * @param WP_Post $target Target.
	 * @return string[]
	 */
	private static function candidates( $target ) {
		$out   = array();
		$focus = (string) get_post_meta( $target->ID, '_qv_focus_keyword', true );
		if ( '' !== $focus ) {
			$out[] = $focus;
		}
		$secondary = get_post_meta( $target->ID, '_qv_secondary_keywords', true );
		foreach ( is_array( $secondary ) ? $secondary : array() as $word ) {
			if ( mb_strlen( (string) $word ) >= 3 ) {
				$out[] = (string) $word;
			}
		}
		$words = explode( ' ', $target->post_title );
		if ( count( $words ) >= 3 ) {
			for ( $i = 0; $i + 3 <= count( $words ); $i++ ) {
				$run = implode( ' ', array_slice( $words, $i, 3 ) );
				if ( mb_strlen( $run ) >= 8 ) {
					$out[] = $run;
				}
			}
		}
		return $out;
	}

	/**
	 * One link inside the FAQ block, or null.
	 *
	 * @param string  $content    Source content.
	 * @param int     $source_id  Source.
	 * @param WP_Post $target     Target.
	 * @param int     $cluster_id Cluster.
	 * @return string|null
	 */
	private function try_link( $content, $source_id, $target, $cluster_id ) {
		$url = self::stable_url( $target );
		if ( $this->link_exists( $source_id, $target->ID ) || self::links_to( $content, $url ) || self::links_to( $content, (string) get_permalink( $target ) ) ) {
			return null;
		}
		$block = self::faq_block_start( $content );
		if ( null === $block ) {
			return null;
		}
		$head = substr( $content, 0, $block );
		$tail = substr( $content, $block );
		foreach ( self::candidates( $target ) as $phrase ) {
			$pattern = '/(?<![\p{L}\p{N}])' . preg_quote( $phrase, '/' ) . '(?![\p{L}\p{N}])/iu';
			if ( ! preg_match_all( $pattern, $tail, $matches, PREG_OFFSET_CAPTURE ) ) {
				continue;
			}
			foreach ( $matches[0] as $match ) {
				list( $text, $offset ) = $match;
				$before                = substr( $tail, 0, $offset );
				$last_open             = strripos( $before, '<a ' );
				if ( false !== $last_open && false === stripos( substr( $before, $last_open ), '</a>' ) ) {
					continue;
				}
				// Inside a tag (an attribute value) is no place for a link either.
				if ( strrpos( $before, '<' ) > (int) strrpos( $before, '>' ) ) {
					continue;
				}
				$link = '<a href="' . esc_url( $url ) . '" title="' . esc_attr( $phrase ) . '" data-qv-autolink="true" data-qv-post="' . (int) $target->ID . '">' . esc_html( $text ) . '</a>';
				$tail = substr( $tail, 0, $offset ) . $link . substr( $tail, $offset + strlen( $text ) );
				$this->cache[ $source_id . ':' . $target->ID ] = true;
				$this->pending[ $source_id ][]                 = array( $target->ID, mb_substr( $phrase, 0, 255 ), $cluster_id );
				return $head . $tail;
			}
		}
		return null;
	}

	/**
	 * The address the plugin writes into a post for a link to another post: the "?p=" form,
	 * which WordPress resolves under every permalink structure and after a change of slug. A
	 * fixed address written under "Post name" would show the blog index after a switch to
	 * Plain. Pages show the post's current permalink in its place (`current_link_addresses`).
	 *
	 * @param WP_Post $post Target.
	 * @return string
	 */
	public static function stable_url( $post ) {
		$query = 'post' === $post->post_type ? '?p=' . (int) $post->ID : '?post_type=' . rawurlencode( $post->post_type ) . '&p=' . (int) $post->ID;
		return home_url( '/' . $query );
	}

	/**
	 * The `the_content` filter: the plugin's own links show their target's current permalink,
	 * so readers and search engines meet no redirect. A link that names its target
	 * (`data-qv-post`) is looked up by it; an automatic link of an earlier version, written with a
	 * fixed address, by the anchor recorded with it in the link table. A target that is not
	 * published keeps the stored address.
	 *
	 * @param string $content The post's content as shown.
	 * @return string
	 */
	public static function current_link_addresses( $content ) {
		if ( ! is_string( $content ) || false === strpos( $content, 'data-qv-' ) ) {
			return $content;
		}
		$recorded = null;
		return (string) preg_replace_callback(
			'/<a\s[^>]*\bdata-qv-(?:autolink|post)=[^>]*>/i',
			static function ( $m ) use ( &$recorded ) {
				$tag    = $m[0];
				$target = 0;
				if ( preg_match( '/\sdata-qv-post=(["\'])(\d+)\1/i', $tag, $id ) ) {
					$target = (int) $id[2];
				} elseif ( preg_match( '/\stitle=(["\'])(.*?)\1/i', $tag, $title ) ) {
					if ( null === $recorded ) {
						$recorded = self::recorded_targets( (int) get_the_ID() );
					}
					$target = $recorded[ html_entity_decode( $title[2], ENT_QUOTES ) ] ?? 0;
				}
				if ( $target <= 0 || 'publish' !== get_post_status( $target ) ) {
					return $tag;
				}
				$url = esc_url( (string) get_permalink( $target ) );
				return (string) preg_replace( '/\shref=(["\']).*?\1/i', ' href="' . $url . '"', $tag, 1 );
			},
			$content
		);
	}

	/**
	 * The anchors this linker recorded for a source post, each with its target.
	 *
	 * @param int $source_id Source post; 0 gives none.
	 * @return array Anchor text => target id.
	 */
	private static function recorded_targets( $source_id ) {
		global $wpdb;
		if ( $source_id <= 0 ) {
			return array();
		}
		$table = $wpdb->prefix . 'qv_internal_links';
		$rows  = $wpdb->get_results( $wpdb->prepare( "SELECT target_post_id, anchor_text FROM {$table} WHERE source_post_id = %d", $source_id ) ); // phpcs:ignore WordPress.DB
		$out   = array();
		foreach ( (array) $rows as $row ) {
			$out[ (string) $row->anchor_text ] = (int) $row->target_post_id;
		}
		return $out;
	}

	/**
	 * Where the FAQ block starts: the last `<div` before the first FAQ marker; null without one.
	 *
	 * @param string $content Content.
	 * @return int|null
	 */
	public static function faq_block_start( $content ) {
		foreach ( array( 'class="faq-summary"', 'class="faq-section"', 'itemtype="https://schema.org/FAQPage"' ) as $needle ) {
			$at = stripos( $content, $needle );
			if ( false !== $at ) {
				$div = strrpos( substr( $content, 0, $at ), '<div' );
				if ( false !== $div ) {
					return $div;
				}
			}
		}
		return null;
	}

	/**
	 * Whether the content holds a link to the address. The whole attribute value is compared:
	 * "?p=1" is no link to "?p=12".
	 *
	 * @param string $content Content.
	 * @param string $url     Address.
	 * @return bool
	 */
	private static function links_to( $content, $url ) {
		foreach ( array_unique( array( $url, esc_url( $url ) ) ) as $form ) {
			if ( preg_match( '/href\s*=\s*(["\'])' . preg_quote( $form, '/' ) . '\1/i', $content ) ) {
				return true;
			}
		}
		return false;
	}

	/**
	 * Whether every source citation of the old content is still there verbatim.
	 *
	 * @param string $old Old content.
	 * @param string $new New content.
	 * @return bool
	 */
	private static function citations_kept( $old, $new ) {
		$home = strtolower( (string) wp_parse_url( home_url(), PHP_URL_HOST ) );
		if ( ! preg_match_all( '/<a\s[^>]*>.*?<\/a>/is', $old, $links ) ) {
			return true;
		}
		foreach ( $links[0] as $link ) {
			$is_citation = preg_match( '/\srel=(["\'])[^"\']*(noopener|noreferrer|external)/i', $link );
			if ( ! $is_citation && preg_match( '/\shref=(["\'])(https?:\/\/[^"\']+)\1/i', $link, $h ) ) {
				$host        = strtolower( (string) wp_parse_url( $h[2], PHP_URL_HOST ) );
				$is_citation = '' !== $host && $host !== $home;
			}
			if ( $is_citation && false === strpos( $new, $link ) ) {
				return false;
			}
		}
		return true;
	}

	/**
	 * The publish hook: only posts the plugin made, only with automatic linking on.
	 *
	 * @param int     $post_id Post.
	 * @param WP_Post $post    Post.
	 */
	public static function on_post_publish( $post_id, $post = null ) {
		if ( 'quorvane' !== get_post_meta( $post_id, '_qv_created_by', true ) || '1' !== (string) get_option( 'qv_auto_internal_linking', '1' ) ) {
			return;
		}
		$linker = new self();
		$linker->add_links_for_post( $post_id );
	}
}
