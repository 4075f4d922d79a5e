<?php

namespace Quorvane\InternalLinker\Models;

use Illuminate\Database\Eloquent\Model;

/** An earlier address of a post (a path below the application's base URL). */
class PostRedirect extends Model
{
    protected $table = 'qv_post_redirects';

    protected $fillable = ['path', 'post_id'];

    /** The path of a permalink below the application's base URL, with a leading "/". */
    public static function pathOf(string $permalink): string
    {
        $base = rtrim((string) config('app.url'), '/');
        $path = str_starts_with($permalink, $base) ? substr($permalink, strlen($base))
            : (string) parse_url($permalink, PHP_URL_PATH);
        return '/' . trim($path, '/');
    }
}
