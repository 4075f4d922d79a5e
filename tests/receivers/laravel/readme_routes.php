<?php
// readme_routes.php <package README> <app folder>: the route and the view that the package's
// README gives a host application to copy, written into the application as they stand there.
[$_, $readme, $dir] = $argv;
$text = (string) file_get_contents($readme);
$section = strstr($text, '## Addresses of the posts');
if ($section === false || !preg_match('/```php\n(.*?)```/s', $section, $route) || !preg_match('/```blade\n(.*?)```/s', $section, $view)) {
    fwrite(STDERR, "the README has no route and view to copy\n");
    exit(1);
}
@mkdir("$dir/routes", 0777, true);
file_put_contents("$dir/routes/web.php", "<?php\nuse Illuminate\\Support\\Facades\\Route;\n\n" . $route[1]);
file_put_contents("$dir/resources/views/quorvane-post.blade.php", $view[1]);
