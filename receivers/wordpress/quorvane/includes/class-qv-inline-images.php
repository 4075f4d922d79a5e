<?php
/**
 * Inline data-URI pictures: swapped for short placeholders before the content filter runs, and
 * decoded afterwards. Only position searches run over the HTML: a regular expression over
 * megabytes of base64 text can fail silently.
 *
 * @package Quorvane
 */

if ( ! defined( 'ABSPATH' ) ) {
	exit;
}

/**
 * Placeholder swap and data-URI decoding.
 */
class QV_Inline_Images {

	const PREFIX = 'qv-inline-image-';

	/**
	 * Replaces every base64 data URI that is an img source by a placeholder.
	 *
	 * @param string $html Article HTML.
	 * @return array{0:string,1:array<string,string>} HTML with placeholders, placeholder => URI.
	 */
	public static function extract( $html ) {
		$html = (string) $html;
		$map  = array();
		if ( false === stripos( $html, 'data:image/' ) ) {
			return array( $html, $map );
		}
		$out    = '';
		$pos    = 0;
		$length = strlen( $html );
		$n      = 0;
		while ( $pos < $length ) {
			$hit = stripos( $html, 'data:image/', $pos );
			if ( false === $hit ) {
				break;
			}
			$quote  = $hit >= 1 ? $html[ $hit - 1 ] : '';
			$is_src = $hit >= 5 && ( '"' === $quote || "'" === $quote )
				&& 0 === strcasecmp( substr( $html, $hit - 5, 4 ), 'src=' );
			$end    = $hit + strcspn( $html, "\"'> \t\r\n", $hit );
			$uri    = substr( $html, $hit, $end - $hit );
			$out   .= substr( $html, $pos, $hit - $pos );
			if ( $is_src && false !== stripos( substr( $uri, 0, 80 ), ';base64,' ) ) {
				$placeholder         = self::PREFIX . $n;
				$map[ $placeholder ] = $uri;
				++$n;
				$out .= $placeholder;
			} else {
				$out .= $uri;
			}
			$pos = $end;
		}
		$out .= substr( $html, $pos );
		return array( $out, $map );
	}

	/**
	 * Decodes a data URI.
	 *
	 * @param string $uri The data URI.
	 * @return array{0:string,1:string}|null Bytes and file extension, or null.
	 */
	public static function decode( $uri ) {
		$uri   = (string) $uri;
		$comma = strpos( $uri, ',' );
		if ( false === $comma || $comma >= 120 ) {
			return null;
		}
		$head = substr( $uri, 0, $comma );
		if ( ! preg_match( '/^data:image\/([a-z0-9.+-]+);base64$/i', $head, $m ) ) {
			return null;
		}
		$data  = substr( $uri, $comma + 1 );
		$bytes = base64_decode( $data, true ); // phpcs:ignore WordPress.PHP.DiscouragedPHPFunctions.obfuscation_base64_decode
		if ( false === $bytes ) {
			$bytes = base64_decode( str_replace( array( ' ', "\r", "\n", "\t" ), '', $data ) ); // phpcs:ignore WordPress.PHP.DiscouragedPHPFunctions.obfuscation_base64_decode
		}
		if ( false === $bytes || strlen( $bytes ) < 100 ) {
			return null;
		}
		$ext = strtolower( $m[1] );
		if ( 'jpeg' === $ext ) {
			$ext = 'jpg';
		} elseif ( 'svg+xml' === $ext ) {
			$ext = 'svg';
		}
		return array( $bytes, $ext );
	}
}
