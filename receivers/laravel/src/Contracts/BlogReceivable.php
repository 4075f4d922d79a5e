<?php

namespace Quorvane\InternalLinker\Contracts;

/** A post model that ingest can store articles in. */
interface BlogReceivable extends Linkable
{
    /**
     * Inserts or updates one post from the ingest attributes, matching an existing post on the
     * column $dedupeOn.
     *
     * @return array{model: static, created: bool}
     */
    public static function receiveIngest(array $payload, string $dedupeOn): array;
}
