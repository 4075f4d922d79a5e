<?php

namespace Quorvane\InternalLinker;

use Quorvane\InternalLinker\Contracts\Linkable;

/** The phrases that may become the anchor text of a link to a post, best first. */
class AnchorBuilder
{
    /** @param string[] $stopwords */
    public function __construct(private array $stopwords = [])
    {
        $this->stopwords = array_map('mb_strtolower', $stopwords);
    }

    /** @return string[] */
    public function candidates(Linkable $target): array
    {
        $out = [];
        $focus = (string) $target->getFocusKeyword();
        if ($focus !== '') {
            $out[] = $focus;
        }
        foreach ($target->getSecondaryKeywords() as $keyword) {
            if (is_string($keyword) && mb_strlen($keyword) >= 3) {
                $out[] = $keyword;
            }
        }
        $words = preg_split('/\s+/u', trim($target->getTitle()), -1, PREG_SPLIT_NO_EMPTY) ?: [];
        foreach ([3, 2] as $size) {
            for ($i = 0; $i + $size <= count($words); $i++) {
                $run = array_slice($words, $i, $size);
                $phrase = implode(' ', $run);
                if (mb_strlen($phrase) < 8) {
                    continue;
                }
                $allStop = true;
                foreach ($run as $word) {
                    if (!in_array(mb_strtolower($word), $this->stopwords, true)) {
                        $allStop = false;
                        break;
                    }
                }
                if (!$allStop) {
                    $out[] = $phrase;
                }
            }
        }
        foreach ($words as $word) {
            $clean = preg_replace('/[^\p{L}\p{N}]/u', '', $word);
            if (mb_strlen($clean) >= 5 && !in_array(mb_strtolower($clean), $this->stopwords, true)) {
                $out[] = $clean;
            }
        }
        return array_values(array_unique($out));
    }
}
