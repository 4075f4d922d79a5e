<?php

namespace Quorvane\InternalLinker\Concerns;

use InvalidArgumentException;

trait HasArticleType
{
    public function getArticleType(): ?string
    {
        $type = $this->getAttribute('article_type');
        return ($type === null || $type === '') ? null : (string) $type;
    }

    public function setArticleType(?string $type): void
    {
        if ($type === null || $type === '') {
            $this->setAttribute('article_type', null);
            return;
        }
        if (!array_key_exists($type, (array) config('quorvane.article_types', []))) {
            throw new InvalidArgumentException('Unknown article type: ' . $type);
        }
        $this->setAttribute('article_type', $type);
    }

    /** @return array{label: string, color: string} */
    public function articleTypeInfo(): array
    {
        $type = $this->getArticleType();
        $types = (array) config('quorvane.article_types', []);
        if ($type !== null && isset($types[$type])) {
            return ['label' => (string) $types[$type]['label'], 'color' => (string) $types[$type]['color']];
        }
        return ['label' => $type === null ? 'Unset' : ucfirst($type), 'color' => '#6b7280'];
    }
}
