<?php
// Debian's framework, the package under test (path filled in by run.sh) and this application.
require_once '/usr/share/php/Illuminate/autoload.php';
spl_autoload_register(function ($class) {
    foreach (['Quorvane\\InternalLinker\\' => '@PACKAGE@/src/', 'App\\' => __DIR__ . '/app/'] as $prefix => $dir) {
        if (strncmp($class, $prefix, strlen($prefix)) === 0) {
            $file = $dir . str_replace('\\', '/', substr($class, strlen($prefix))) . '.php';
            if (is_file($file)) {
                require $file;
            }
            return;
        }
    }
});
