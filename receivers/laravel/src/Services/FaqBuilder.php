<?php

namespace Quorvane\InternalLinker\Services;

/** The visible FAQ block of an article with its FAQPage structured data. */
class FaqBuilder
{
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
