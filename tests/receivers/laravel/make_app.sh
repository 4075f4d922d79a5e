#!/usr/bin/env bash
# make_app.sh <folder> <package folder> <app url> [overlay folder]: a fresh framework application
# in <folder> with the package loaded, its SQLite database migrated; the files of the overlay
# (a host application's own models, routes and tables) are laid over the skeleton's.
# QUORVANE_PERMALINK, when set, goes into its .env.
set -euo pipefail
dir="$1"; package="$2"; url="$3"; overlay="${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"
cp -r "$here/skeleton/." "$dir/"
if [ -n "$overlay" ]; then cp -r "$overlay/." "$dir/"; fi
sed -i "s#@PACKAGE@#$package#" "$dir/autoload.php"
mkdir -p "$dir"/bootstrap/cache "$dir"/storage/{app/public,logs,framework/cache/data,framework/views} \
         "$dir"/resources/{lang,views} "$dir/database"
touch "$dir/database/site.sqlite"
php "$here/readme_routes.php" "$package/README.md" "$dir"
cat > "$dir/.env" <<ENV
APP_URL=$url
DB_DATABASE=$dir/database/site.sqlite
QUORVANE_INGEST_SECRET=${QUORVANE_INGEST_SECRET-}
ENV
if [ -n "${QUORVANE_PERMALINK:-}" ]; then echo "QUORVANE_PERMALINK='$QUORVANE_PERMALINK'" >> "$dir/.env"; fi
php "$dir/artisan" migrate --force >/dev/null
