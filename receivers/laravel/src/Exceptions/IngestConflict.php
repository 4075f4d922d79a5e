<?php

namespace Quorvane\InternalLinker\Exceptions;

use RuntimeException;

/**
 * An article that would overwrite a post it does not own: the ingest route answers 409 with
 * the code, so the app can tell the owner what to change.
 */
class IngestConflict extends RuntimeException
{
    public const SLUG_TAKEN = 'slug_taken';
    public const POST_OF_OTHER_ARTICLE = 'post_of_other_article';

    public function __construct(public readonly string $errorCode, string $message, public readonly array $details = [])
    {
        parent::__construct($message);
    }

    public static function slugTaken(string $slug, $postKey): self
    {
        return new self(self::SLUG_TAKEN, 'The slug "' . $slug . '" is held by another post of this site.', [
            'slug' => $slug,
            'held_by_post_id' => $postKey,
        ]);
    }

    /** The address the post would get is already a page of the host application's own posts. */
    public static function addressTaken(string $slug, string $address, $hostPostKey): self
    {
        return new self(self::SLUG_TAKEN, 'The address ' . $address . ' already shows a post of this site\'s own blog, so the article was not stored there. Choose another slug, or give the package\'s posts addresses of their own (QUORVANE_PERMALINK).', [
            'slug' => $slug,
            'address' => $address,
            'held_by_site_post_id' => $hostPostKey,
        ]);
    }

    public static function postOfOtherArticle($postKey): self
    {
        return new self(self::POST_OF_OTHER_ARTICLE, 'Post ' . $postKey . ' holds another article; it was not changed.', [
            'post_id' => $postKey,
        ]);
    }

    public function toResponse(): array
    {
        return ['ok' => false, 'code' => $this->errorCode, 'error' => $this->getMessage()] + $this->details;
    }
}
