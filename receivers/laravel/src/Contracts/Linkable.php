<?php

namespace Quorvane\InternalLinker\Contracts;

/** What a post needs to take part in internal linking. */
interface Linkable
{
    public function getKey();

    public function getTitle(): string;

    public function getContent(): string;

    public function getPermalink(): string;

    public function getFocusKeyword(): ?string;

    /** @return string[] */
    public function getSecondaryKeywords(): array;

    public function getArticleType(): ?string;

    public function setContent(string $content): void;

    public function save(array $options = []);
}
