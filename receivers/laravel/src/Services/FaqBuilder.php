<?php

namespace Quorvane\InternalLinker\Services;

/** The visible FAQ block of an article with its FAQPage structured data. */
class FaqBuilder
{
    /** The headings the model gives its own FAQ section, in the languages the app writes. */
    private const HEADINGS = [
        'Veelgestelde vragen', 'Frequently Asked Questions', 'Preguntas frecuentes',
        'Häufig gestellte Fragen', 'Questions fréquentes', 'Perguntas frequentes', 'Domande frequenti', 'FAQ',
    ];

    /**
     * The body without the FAQ section the model wrote into it (a `div` of class faq-section or
     * with FAQPage microdata, nested `div`s included) and without its heading: the block built
     * from the FAQ items replaces it, so a page holds one FAQ and one FAQPage. A section that
     * is never closed stays.
     */
    public function removeInline(string $body): string
    {
        foreach (['class="faq-section"', 'itemtype="https://schema.org/FAQPage"'] as $needle) {
            $from = 0;
            while (($hit = stripos($body, $needle, $from)) !== false) {
                $start = strrpos(substr($body, 0, $hit), '<div');
                $end = $start === false ? false : self::elementEnd($body, $start);
                if ($end === false) {
                    $from = $hit + 1;
                    continue;
                }
                $body = substr($body, 0, $start) . substr($body, $end);
                $from = $start;
            }
        }
        $headings = implode('|', array_map(fn ($h) => preg_quote($h, '/'), self::HEADINGS));
        $body = (string) preg_replace('/<h2\b[^>]*>\s*(?:' . $headings . ')\s*<\/h2>\s*/iu', '', $body);
        return (string) preg_replace('/(\r?\n){3,}/', "\n\n", trim($body));
    }

    /** The offset just after the `div` that opens at $start, or false when it is not closed. */
    private static function elementEnd(string $html, int $start): int|false
    {
        $depth = 0;
        $pos = $start;
        while (true) {
            $open = stripos($html, '<div', $pos);
            $close = stripos($html, '</div>', $pos);
            if ($close === false) {
                return false;
            }
            if ($open !== false && $open < $close) {
                ++$depth;
                $pos = $open + 4;
                continue;
            }
            --$depth;
            $pos = $close + 6;
            if ($depth === 0) {
                return $pos;
            }
        }
    }

    /** @param array<int, array{question: string, answer: string}> $items */
    public function build(array $items): string
    {
        if (!$items) {
            return '';
        }
        $html = '<section class="qv-faq" data-qv-faq="true"><h2>FAQ</h2><dl class="qv-faq-list">';
        $entities = [];
        foreach ($items as $item) {
            $question = (string) ($item['question'] ?? '');
            $answer = (string) ($item['answer'] ?? '');
            if ($question !== '' && $answer !== '') {
                $html .= '<dt class="qv-faq-question">' . PlaceholderResolver::e($question) . '</dt>'
                    . '<dd class="qv-faq-answer">' . $answer . '</dd>';
            }
            $entities[] = [
                '@type' => 'Question',
                'name' => $question,
                'acceptedAnswer' => ['@type' => 'Answer', 'text' => strip_tags($answer)],
            ];
        }
        $data = ['@context' => 'https://schema.org', '@type' => 'FAQPage', 'mainEntity' => $entities];
        $json = json_encode($data, JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE);
        // Inside a script element "</" would end it early.
        $json = str_replace('</', '<\/', $json);
        return $html . '</dl></section>' . "\n" . '<script type="application/ld+json">' . $json . '</script>';
    }
}
