#!/usr/bin/env bash
# make_app.sh <folder> <package folder> <app url>: a fresh framework application in <folder> with
# the package loaded, its SQLite database migrated.
set -euo pipefail
dir="$1"; package="$2"; url="$3"
here="$(cd "$(dirname "$0")" && pwd)"
cp -r "$here/skeleton/." "$dir/"
sed -i "s#@PACKAGE@#$package#" "$dir/autoload.php"
mkdir -p "$dir"/bootstrap/cache "$dir"/storage/{app/public,logs,framework/cache/data,framework/views} \
         "$dir"/resources/{lang,views} "$dir/database"
touch "$dir/database/site.sqlite"
cat > "$dir/.env" <<ENV
APP_URL=$url
DB_DATABASE=$dir/database/site.sqlite
QUORVANE_INGEST_SECRET=${QUORVANE_INGEST_SECRET-}
ENV
php "$dir/artisan" migrate --force >/dev/null
