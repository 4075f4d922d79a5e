<?php

namespace Quorvane\InternalLinker\Support;

/** Finds the source citations of a text, so that a rewrite never loses one. */
class ExternalAnchorGuard
{
    public function __construct(private ?string $siteHost = null)
    {
    }

    /** @return string[] the complete `a` elements that cite a source */
    public function extract(string $html): array
    {
        preg_match_all('#<a\b.*?</a>#is', $html, $matches);
        $found = [];
        foreach ($matches[0] as $anchor) {
            $open = substr($anchor, 0, (int) strpos($anchor, '>') + 1);
            if (preg_match('#\brel\s*=\s*("([^"]*)"|\'([^\']*)\'|(\S+))#i', $open, $rel)
                && preg_match('#noopener|noreferrer|external#i', $rel[0])) {
                $found[] = $anchor;
                continue;
            }
            if (preg_match('#\bhref\s*=\s*("([^"]*)"|\'([^\']*)\'|([^\s>]+))#i', $open, $href)) {
                $url = $href[2] ?? '';
                $url = $url !== '' ? $url : (($href[3] ?? '') !== '' ? $href[3] : ($href[4] ?? ''));
                $scheme = strtolower((string) parse_url($url, PHP_URL_SCHEME));
                $host = (string) parse_url($url, PHP_URL_HOST);
                if (in_array($scheme, ['http', 'https'], true) && $host !== ''
                    && ($this->siteHost === null || $this->siteHost === '' || strcasecmp($host, $this->siteHost) !== 0)) {
                    $found[] = $anchor;
                }
            }
        }
        return $found;
    }

    public function preserved(string $before, string $after): bool
    {
        foreach ($this->extract($before) as $anchor) {
            if (strpos($after, $anchor) === false) {
                return false;
            }
        }
        return true;
    }

    public function isInsideAnchor(string $html, int $offset): bool
    {
        $head = substr($html, 0, $offset);
        $open = strripos($head, '<a ');
        if ($open === false) {
            return false;
        }
        return stripos($head, '</a>', $open) === false;
    }
}
