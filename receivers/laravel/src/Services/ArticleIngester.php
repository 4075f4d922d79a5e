<?php

namespace Quorvane\InternalLinker\Services;

use Illuminate\Support\Str;
use Quorvane\InternalLinker\Contracts\BlogReceivable;
use Quorvane\InternalLinker\Models\BlogPost;
use RuntimeException;

/** Turns one article payload into a stored post: pictures, markers, FAQ, category, post. */
class ArticleIngester
{
    public function __construct(
        private ImageRehostService $images,
        private PlaceholderResolver $placeholders,
        private CategoryResolver $categories,
        private FaqBuilder $faq,
    ) {
    }

    public function rules(): array
    {
        return [
            'title' => 'required|string|max:500',
            'body' => 'required|string',
            'blog_handle' => 'nullable|string|max:191',
            'blog_title' => 'nullable|string|max:191',
            'handle' => 'nullable|string|max:191',
            'author' => 'nullable|string|max:191',
            'published' => 'nullable|boolean',
            'featured_image_url' => 'nullable|url|max:2048',
            'featured_image_base64' => 'nullable|string|starts_with:data:image/',
            'meta_title' => 'nullable|string|max:191',
            'meta_description' => 'nullable|string|max:1000',
            'tags' => 'nullable|array',
            'tags.*' => 'string|max:100',
            'cluster' => 'nullable|string|max:191',
            'article_type' => 'nullable|string|max:50',
            'focus_keyword' => 'nullable|string|max:191',
            'secondary_keywords' => 'nullable|array',
            'secondary_keywords.*' => 'string|max:191',
            'faq_items' => 'nullable|array',
            'faq_items.*.question' => 'required|string',
            'faq_items.*.answer' => 'required|string',
            'post_id' => 'nullable|integer|min:1',
        ];
    }

    /** @return array{model: BlogReceivable, created: bool, response: array} */
    public function ingest(array $payload, ?string $forcedDedupe = null): array
    {
        $localHost = (string) parse_url((string) config('app.url'), PHP_URL_HOST);

        $body = $this->images->rehostBodyImages((string) $payload['body'], $localHost);

        $featuredBase64 = $payload['featured_image_base64'] ?? null;
        $featuredUrl = $payload['featured_image_url'] ?? null;
        $featuredStored = null;
        if (is_string($featuredBase64) && $featuredBase64 !== '') {
            $featuredStored = $this->images->storeDataUri($featuredBase64);
        }
        if ($featuredStored === null && is_string($featuredUrl) && $featuredUrl !== '') {
            $featuredStored = $this->images->rehostOne($featuredUrl);
        }
        $featuredSrc = $featuredStored ?? (is_string($featuredUrl) && $featuredUrl !== '' ? $featuredUrl : null);

        $resolvedBody = $this->placeholders->resolve($body['html']);

        $faqResolved = 0;
        $faqUnresolved = 0;
        $faqItems = [];
        foreach ((array) ($payload['faq_items'] ?? []) as $item) {
            $answer = $this->placeholders->resolve((string) $item['answer']);
            $faqResolved += $answer['resolved'];
            $faqUnresolved += $answer['unresolved'];
            $faqItems[] = ['question' => (string) $item['question'], 'answer' => $answer['html']];
        }
        $faqBlock = $this->faq->build($faqItems);
        $finalBody = $resolvedBody['html'] . ($faqBlock !== '' ? "\n" . $faqBlock : '');

        $category = null;
        $categoryCreated = false;
        if (is_string($payload['blog_handle'] ?? null) && $payload['blog_handle'] !== '') {
            $found = $this->categories->resolve($payload['blog_handle'], $payload['blog_title'] ?? null);
            $category = $found['category'];
            $categoryCreated = $found['created'];
        }

        $class = (string) config('quorvane.models.post', BlogPost::class);
        if (!is_subclass_of($class, BlogReceivable::class)) {
            throw new RuntimeException('quorvane.models.post (' . $class . ') must implement ' . BlogReceivable::class);
        }
        $handle = $payload['handle'] ?? null;
        $published = array_key_exists('published', $payload) && $payload['published'] !== null
            ? (bool) $payload['published'] : true;
        $attributes = [
            'title' => $payload['title'],
            'slug' => Str::slug(is_string($handle) && $handle !== '' ? $handle : $payload['title']),
            'body' => $finalBody,
            'meta_title' => $payload['meta_title'] ?? null,
            'meta_description' => $payload['meta_description'] ?? null,
            'article_type' => $payload['article_type'] ?? null,
            'focus_keyword' => $payload['focus_keyword'] ?? null,
            'featured_image_url' => $featuredSrc,
            'featured_image_alt' => $payload['title'],
            'secondary_keywords' => $payload['secondary_keywords'] ?? [],
            'tags' => $payload['tags'] ?? [],
            'faq_items' => $faqItems,
            'category_id' => $category?->id,
            'cluster_slug' => $payload['cluster'] ?? null,
            'author' => $payload['author'] ?? 'Quorvane',
            'published' => $published,
            'published_at' => $published ? now() : null,
        ];
        $dedupeOn = (string) config('quorvane.dedupe_on', 'slug');
        if ($forcedDedupe !== null) {
            $attributes[$dedupeOn] = $forcedDedupe;
        }
        // The app names the post it already has here: found by that, a changed slug updates it
        // instead of leaving it beside a second post.
        $own = isset($payload['post_id']) && $forcedDedupe === null
            ? $class::query()->find((int) $payload['post_id']) : null;
        if ($own) {
            $own->fill($attributes);
            $own->save();
            $stored = ['model' => $own, 'created' => false];
        } else {
            $stored = $class::receiveIngest($attributes, $dedupeOn);
        }
        $model = $stored['model'];

        $warnings = [];
        foreach ($body['failures'] as $failure) {
            $warnings[] = 'An image in the article could not be stored (' . $failure['url'] . ')';
        }
        if (is_string($featuredBase64) && $featuredBase64 !== '' && $featuredStored === null) {
            $warnings[] = 'The featured image could not be stored on the disk';
        } elseif (is_string($featuredUrl) && $featuredUrl !== '' && $featuredStored === null) {
            $warnings[] = 'The featured image could not be downloaded; the original address was kept (' . $featuredUrl . ')';
        }

        return [
            'model' => $model,
            'created' => $stored['created'],
            'response' => [
                'ok' => true,
                'image_warnings' => $warnings,
                'post_id' => $model->getKey(),
                'slug' => $model->slug ?? $attributes['slug'],
                'permalink' => $model->getPermalink(),
                'post_created' => $stored['created'],
                'placeholders' => [
                    'body_resolved' => $resolvedBody['resolved'],
                    'body_unresolved' => $resolvedBody['unresolved'],
                    'faq_resolved' => $faqResolved,
                    'faq_unresolved' => $faqUnresolved,
                ],
                'faq_items_count' => count($faqItems),
                'images' => [
                    'body_uploaded' => $body['uploaded'],
                    'body_failed' => $body['failed'],
                    'body_failures' => $body['failures'],
                    'featured_rehosted' => $featuredStored !== null,
                    'featured_src' => $featuredSrc,
                ],
                'tags' => $payload['tags'] ?? [],
                'category' => $category ? [
                    'id' => $category->id,
                    'slug' => $category->slug,
                    'name' => $category->name,
                    'created' => $categoryCreated,
                ] : null,
            ],
        ];
    }
}
