<?php

namespace Quorvane\InternalLinker\Services;

use Illuminate\Database\Eloquent\Model;
use Illuminate\Database\QueryException;
use Illuminate\Support\Facades\Schema;
use Illuminate\Support\Str;
use Quorvane\InternalLinker\Contracts\BlogReceivable;
use Quorvane\InternalLinker\Contracts\Linkable;
use Quorvane\InternalLinker\Exceptions\IngestConflict;
use Quorvane\InternalLinker\Models\BlogPost;
use Quorvane\InternalLinker\Models\PostArticle;
use Quorvane\InternalLinker\Models\PostRedirect;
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
            'article_id' => 'nullable|integer|min:1',
        ];
    }

    /**
     * @return array{model: BlogReceivable, created: bool, response: array}
     * @throws IngestConflict when the article would overwrite a post that is not its own
     */
    public function ingest(array $payload, ?string $forcedDedupe = null): array
    {
        $class = (string) config('quorvane.models.post', BlogPost::class);
        if (!is_subclass_of($class, BlogReceivable::class)) {
            throw new RuntimeException('quorvane.models.post (' . $class . ') must implement ' . BlogReceivable::class);
        }
        $handle = $payload['handle'] ?? null;
        $slug = Str::slug(is_string($handle) && $handle !== '' ? $handle : $payload['title']);
        $dedupeOn = (string) config('quorvane.dedupe_on', 'slug');
        $articleRef = isset($payload['article_id']) ? (string) (int) $payload['article_id'] : null;
        // Checked before a picture is stored or a category made, so a refused article leaves
        // nothing behind.
        $existing = $this->existingPost($class, $payload, $slug, $dedupeOn, $articleRef, $forcedDedupe);
        $oldPermalink = $existing['post']?->getPermalink();
        $categorySlug = is_string($payload['blog_handle'] ?? null) && $payload['blog_handle'] !== ''
            ? Str::slug($payload['blog_handle']) : null;
        if (method_exists($class, 'addressOf')) {
            $address = $class::addressOf($slug, $categorySlug);
            if ($address !== $oldPermalink) {
                $this->refuseHostAddress($slug, $address);
            }
        }

        $localHost = (string) parse_url((string) config('app.url'), PHP_URL_HOST);

        // The FAQ the model wrote into the body gives way only to the one built from the items:
        // an article without items keeps its own.
        $hasFaqItems = false;
        foreach ((array) ($payload['faq_items'] ?? []) as $item) {
            $hasFaqItems = $hasFaqItems || ((string) ($item['question'] ?? '') !== '' && (string) ($item['answer'] ?? '') !== '');
        }
        $text = (string) $payload['body'];
        $body = $this->images->rehostBodyImages($hasFaqItems ? $this->faq->removeInline($text) : $text, $localHost);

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

        $published = array_key_exists('published', $payload) && $payload['published'] !== null
            ? (bool) $payload['published'] : true;
        $attributes = [
            'title' => $payload['title'],
            'slug' => $slug,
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
        if ($forcedDedupe !== null) {
            $attributes[$dedupeOn] = $forcedDedupe;
        }
        try {
            // The app names the post it already has: found by that, a changed slug updates it
            // instead of leaving it beside a second post.
            if ($existing['by_id']) {
                $own = $existing['post'];
                $own->fill($attributes);
                $own->save();
                $stored = ['model' => $own, 'created' => false];
            } else {
                $stored = $class::receiveIngest($attributes, $dedupeOn);
            }
        } catch (QueryException $e) {
            // The unique slug index of a post the checks above could not see (another dedupe
            // column, a post written at the same moment).
            $text = $e->getMessage();
            if ((stripos($text, 'unique') !== false || stripos($text, 'duplicate') !== false) && stripos($text, 'slug') !== false) {
                throw IngestConflict::slugTaken($slug, null);
            }
            throw $e;
        }
        $model = $stored['model'];
        if (method_exists($model, 'unsetRelations')) {
            $model->unsetRelations();
        }
        if ($articleRef !== null) {
            PostArticle::record($model->getKey(), $articleRef);
        }
        if ($oldPermalink !== null && !$stored['created'] && $existing['post']->getKey() == $model->getKey()
            && $oldPermalink !== $model->getPermalink()) {
            PostRedirect::query()->create(['path' => PostRedirect::pathOf($oldPermalink), 'post_id' => (string) $model->getKey()]);
        }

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

    /**
     * Refuses an address that a post of the host application's own post model
     * (`quorvane.post_model`, when it is another model than the one ingest stores in and can
     * name its address) already has: readers and links would reach the host's page instead.
     *
     * @throws IngestConflict
     */
    private function refuseHostAddress(string $slug, string $address): void
    {
        $hostClass = (string) config('quorvane.post_model', '');
        $ingestClass = (string) config('quorvane.models.post', BlogPost::class);
        if ($hostClass === '' || !class_exists($hostClass) || is_a($hostClass, $ingestClass, true)
            || !is_subclass_of($hostClass, Linkable::class) || !is_subclass_of($hostClass, Model::class)) {
            return;
        }
        $model = new $hostClass();
        if (!Schema::connection($model->getConnectionName())->hasColumn($model->getTable(), 'slug')) {
            return;
        }
        $wanted = rtrim($address, '/');
        foreach ($hostClass::query()->where('slug', $slug)->limit(20)->get() as $post) {
            if (rtrim($post->getPermalink(), '/') === $wanted) {
                throw IngestConflict::addressTaken($slug, $address, $post->getKey());
            }
        }
    }

    /**
     * The post this article updates: the one the app names by its key, else the one its dedupe
     * value finds; `by_id` when the key found it. An article that names its own reference may
     * only update a post that holds it: a post of another article answers a conflict, as does,
     * for a first send, a post the app never sent (a page of the site's own, or of an article
     * the app no longer has).
     *
     * @return array{post: ?BlogReceivable, by_id: bool}
     */
    private function existingPost(string $class, array $payload, string $slug, string $dedupeOn, ?string $articleRef, ?string $forcedDedupe): array
    {
        if (isset($payload['post_id']) && $forcedDedupe === null) {
            $own = $class::query()->find((int) $payload['post_id']);
            if ($own) {
                $owner = PostArticle::ownerOf($own->getKey());
                if ($articleRef !== null && $owner !== null && $owner !== $articleRef) {
                    throw IngestConflict::postOfOtherArticle($own->getKey());
                }
                $holder = $class::query()->where('slug', $slug)->whereKeyNot($own->getKey())->first();
                if ($holder) {
                    throw IngestConflict::slugTaken($slug, $holder->getKey());
                }
                return ['post' => $own, 'by_id' => true];
            }
        }
        $lookup = $forcedDedupe ?? ($dedupeOn === 'slug' ? $slug : ($payload[$dedupeOn] ?? null));
        $match = $lookup !== null ? $class::query()->where($dedupeOn, $lookup)->first() : null;
        if ($match && $articleRef !== null && $forcedDedupe === null
            && PostArticle::ownerOf($match->getKey()) !== $articleRef) {
            throw IngestConflict::slugTaken($slug, $match->getKey());
        }
        return ['post' => $match, 'by_id' => false];
    }
}
