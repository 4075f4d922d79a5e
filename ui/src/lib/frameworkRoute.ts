// The route a framework application needs to show the package's posts: the guide, the wizard's
// Laravel steps and the editor's note after a post the site does not show all give this one.

/** The smallest route that answers the package's posts under `prefix` (with and without a category). */
export function frameworkPostRoute(prefix = '/blog'): string {
  return `use Quorvane\\InternalLinker\\Models\\BlogPost;

$quorvanePost = function (string $slug, ?string $category = null) {
    $post = BlogPost::query()->where('slug', $slug)->where('published', true)->firstOrFail();
    abort_if($post->category?->slug !== $category, 404);
    return view('quorvane-post', ['post' => $post]);
};
Route::get('${prefix}/{category}/{slug}', fn (string $category, string $slug) => $quorvanePost($slug, $category));
Route::get('${prefix}/{slug}', fn (string $slug) => $quorvanePost($slug));`;
}

/**
 * The path the posts hang under, read from one post's address: its first path segment when the
 * address has a slug below it ("/news" of ".../news/shoes/best-shoes"), else none.
 */
export function postRoutePrefix(address: string): string {
  try {
    const segments = new URL(address).pathname.split('/').filter((segment) => segment !== '');
    return segments.length >= 2 ? `/${segments[0]}` : '';
  } catch {
    return '/blog';
  }
}
