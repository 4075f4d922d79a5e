<?php
namespace App\Providers;

use Illuminate\Support\ServiceProvider;

// The site's own blog pages: the route and the view the package's README gives to copy
// (make_app.sh writes them into routes/web.php and resources/views).
class BlogPagesProvider extends ServiceProvider
{
    public function boot(): void
    {
        $this->loadRoutesFrom(base_path('routes/web.php'));
    }
}
