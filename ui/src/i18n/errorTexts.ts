// The failures an owner meets most, said in the interface language: the browser's own words when
// the app does not answer, the network failures the core reports in its lower-case transport
// texts (with the sentences around them), and the update server's sentences. The technical text
// of a transport failure stays at hand for "Show all"; any other error text stays as it is.
// Every view that tests or uses a connection shows its failures through here.

import { msg } from './translate';
import type { Translate } from './translate';

// The browser's words for a request that got no answer at all: Chromium, Firefox, WebKit.
const NO_ANSWER = /^(?:TypeError: )?(?:Failed to fetch|NetworkError when attempting to fetch resource\.|Load failed)$/;

// The core's transport texts, longest first, so that "error sending request: connection refused"
// is read before "error sending request".
const TRANSPORT: [string | RegExp, string][] = [
  ['error sending request: connection refused', msg('the server refused the connection (is it running, and is the address right?)')],
  ['error sending request: network unreachable', msg('the network cannot be reached (check your internet connection)')],
  ['error sending request: host unreachable', msg('the server cannot be reached (check the address and your internet connection)')],
  ['error sending request: could not connect', msg('no connection could be made to the server')],
  ['could not resolve host', msg('the address was not found (check the domain name and your internet connection)')],
  ['could not resolve proxy', msg('the proxy server was not found (check your proxy settings)')],
  ['operation timed out', msg('the server took too long to answer')],
  [/no data arrived for \d+ seconds?/, msg('the server stopped sending before the answer was complete')],
  ['connection closed before any answer', msg('the server closed the connection without answering')],
  ['connection closed before the end of the answer', msg('the connection broke off before the whole answer arrived')],
  [
    'TLS error: certificate not trusted',
    msg("the website's security certificate is not trusted (it may have expired or belong to another address)"),
  ],
  ['TLS error: handshake failed', msg("no secure connection could be made (the website's HTTPS set-up may be broken)")],
  ['TLS error: could not load the system certificates', msg("this computer's security certificates could not be loaded")],
  ['TLS error', msg('no secure connection could be made')],
  ['too many redirects', msg('the website sent the request on too many times (a redirect loop)')],
  [
    'refused to connect to a local or private network address',
    msg('the address points to this computer or a private network, which is not allowed here'),
  ],
  ['error sending request', msg('the request could not be sent')],
  ['error reading response', msg('the answer could not be read')],
];

// Owner sentences of the core that name a value (a status, a code, an address, a count): each is
// shown whole, as the fixed ones of WHOLE are.
const OWNER_SENTENCES: [RegExp, string][] = [
  // The REST API blocked before the plugin: by a page of the web server's, or by WordPress (or a
  // security plugin) refusing visitors; on a Publish, the article that went past it.
  [
    /^The web server of this site blocks the plugin's address \(it answered (?<status>\d{3}[^)]*) with a page of its own\), so the request never reached the Quorvane plugin\. The plugin answers at another address\. Use this one, then check again: (?<address>\S+)$/,
    msg("The web server of this site blocks the plugin's address (it answered {status} with a page of its own), so the request never reached the Quorvane plugin. The plugin answers at another address. Use this one, then check again: {address}"),
  ],
  [
    /^The web server of this site blocks the plugin's address \(it answered (?<status>\d{3}[^)]*) with a page of its own\), so the request never reached the Quorvane plugin\. Ask your host to allow the addresses of the Quorvane plugin \(\/wp-json\/quorvane\/v1\/ and \/index\.php\?rest_route=\/quorvane\/v1\/\), then check again\.$/,
    msg("The web server of this site blocks the plugin's address (it answered {status} with a page of its own), so the request never reached the Quorvane plugin. Ask your host to allow the addresses of the Quorvane plugin (/wp-json/quorvane/v1/ and /index.php?rest_route=/quorvane/v1/), then check again."),
  ],
  [
    /^WordPress on this site refuses its REST API to visitors \(it answered (?<code>[A-Za-z0-9_.:-]+)\), so the request never reached the Quorvane plugin: a setting or a security plugin that disables the REST API for visitors blocks it\. The plugin answers at another address\. Use this one, then check again: (?<address>\S+)$/,
    msg('WordPress on this site refuses its REST API to visitors (it answered {code}), so the request never reached the Quorvane plugin: a setting or a security plugin that disables the REST API for visitors blocks it. The plugin answers at another address. Use this one, then check again: {address}'),
  ],
  [
    /^WordPress on this site refuses its REST API to visitors \(it answered (?<code>[A-Za-z0-9_.:-]+)\), so the request never reached the Quorvane plugin: a setting or a security plugin that disables the REST API for visitors blocks it\. In that setting or plugin, allow the routes under \/quorvane\/v1\/ \(or switch the block off\), then check again\.$/,
    msg('WordPress on this site refuses its REST API to visitors (it answered {code}), so the request never reached the Quorvane plugin: a setting or a security plugin that disables the REST API for visitors blocks it. In that setting or plugin, allow the routes under /quorvane/v1/ (or switch the block off), then check again.'),
  ],
  [
    /^The web server of this site blocks the plugin's address \(it answered (?<status>\d{3}[^)]*) with a page of its own\), so the article went to the address where the plugin answers\. Put that address in the site's settings \(Sites → Edit → Connect\) to send there straight away: (?<address>\S+)$/,
    msg("The web server of this site blocks the plugin's address (it answered {status} with a page of its own), so the article went to the address where the plugin answers. Put that address in the site's settings (Sites → Edit → Connect) to send there straight away: {address}"),
  ],
  [
    /^WordPress on this site refuses its REST API to visitors \(it answered (?<code>[A-Za-z0-9_.:-]+)\), so the article went to the address where the plugin answers\. Put that address in the site's settings \(Sites → Edit → Connect\) to send there straight away: (?<address>\S+)$/,
    msg("WordPress on this site refuses its REST API to visitors (it answered {code}), so the article went to the address where the plugin answers. Put that address in the site's settings (Sites → Edit → Connect) to send there straight away: {address}"),
  ],
  // The blog plugin's clock refusal, said as how far the website's clock is from this computer's.
  [
    /^The website's clock is (?<minutes>\d+) minutes behind this computer's, so the website refused the request: it takes requests only within 5 minutes of its own time\. If this computer's clock is right, ask your host to set the server's clock right; otherwise set this computer's clock right \(let it set the time automatically\)\. Then try again\.$/,
    msg("The website's clock is {minutes} minutes behind this computer's, so the website refused the request: it takes requests only within 5 minutes of its own time. If this computer's clock is right, ask your host to set the server's clock right; otherwise set this computer's clock right (let it set the time automatically). Then try again."),
  ],
  [
    /^The website's clock is (?<minutes>\d+) minutes ahead of this computer's, so the website refused the request: it takes requests only within 5 minutes of its own time\. If this computer's clock is right, ask your host to set the server's clock right; otherwise set this computer's clock right \(let it set the time automatically\)\. Then try again\.$/,
    msg("The website's clock is {minutes} minutes ahead of this computer's, so the website refused the request: it takes requests only within 5 minutes of its own time. If this computer's clock is right, ask your host to set the server's clock right; otherwise set this computer's clock right (let it set the time automatically). Then try again."),
  ],
  [
    /^The website's clock is (?<hours>\d+) hours behind this computer's, so the website refused the request: it takes requests only within 5 minutes of its own time\. If this computer's clock is right, ask your host to set the server's clock right; otherwise set this computer's clock right \(let it set the time automatically\)\. Then try again\.$/,
    msg("The website's clock is {hours} hours behind this computer's, so the website refused the request: it takes requests only within 5 minutes of its own time. If this computer's clock is right, ask your host to set the server's clock right; otherwise set this computer's clock right (let it set the time automatically). Then try again."),
  ],
  [
    /^The website's clock is (?<hours>\d+) hours ahead of this computer's, so the website refused the request: it takes requests only within 5 minutes of its own time\. If this computer's clock is right, ask your host to set the server's clock right; otherwise set this computer's clock right \(let it set the time automatically\)\. Then try again\.$/,
    msg("The website's clock is {hours} hours ahead of this computer's, so the website refused the request: it takes requests only within 5 minutes of its own time. If this computer's clock is right, ask your host to set the server's clock right; otherwise set this computer's clock right (let it set the time automatically). Then try again."),
  ],
];

// The framework package's refusals and what the app saw of a post's address on such a site:
// whole owner sentences with the site's values in them, shown uncut.
const FRAMEWORK_SENTENCES: [RegExp, string][] = [
  [
    /^The website refused the request as sent at another time: its clock is (?<n>\d+) minutes behind this computer's\. Set both clocks to the right time \(the server's through NTP\), then try again\.$/,
    msg("The website refused the request as sent at another time: its clock is {n} minutes behind this computer's. Set both clocks to the right time (the server's through NTP), then try again."),
  ],
  [
    /^The website refused the request as sent at another time: its clock is (?<n>\d+) minutes ahead of this computer's\. Set both clocks to the right time \(the server's through NTP\), then try again\.$/,
    msg("The website refused the request as sent at another time: its clock is {n} minutes ahead of this computer's. Set both clocks to the right time (the server's through NTP), then try again."),
  ],
  [
    /^The website builds every picture, internal link and canonical address of its posts from APP_URL, which holds (?<app>\S+): that is not this site's host \((?<host>[^)]+)\)\. Set APP_URL in the application's \.env to the site's public address \((?<origin>[^)]+)\), then test again\. If the application's configuration is cached \(php artisan config:cache or optimize\), run php artisan config:cache again, or the change does nothing\.$/,
    msg("The website builds every picture, internal link and canonical address of its posts from APP_URL, which holds {app}: that is not this site's host ({host}). Set APP_URL in the application's .env to the site's public address ({origin}), then test again. If the application's configuration is cached (php artisan config:cache or optimize), run php artisan config:cache again, or the change does nothing."),
  ],
  [
    /^The post is stored, but the website builds its pictures, links and canonical address from APP_URL, which holds (?<app>\S+), not this site's host \((?<host>[^)]+)\)\. Set APP_URL in the application's \.env to the site's public address \((?<origin>[^)]+)\), then publish again\. If the application's configuration is cached \(php artisan config:cache or optimize\), run php artisan config:cache again, or the change does nothing\.$/,
    msg("The post is stored, but the website builds its pictures, links and canonical address from APP_URL, which holds {app}, not this site's host ({host}). Set APP_URL in the application's .env to the site's public address ({origin}), then publish again. If the application's configuration is cached (php artisan config:cache or optimize), run php artisan config:cache again, or the change does nothing."),
  ],
  [
    /^The post is stored, but the website gave it the address (?<address>\S+), which is not on this site's host \((?<host>[^)]+)\)\. Set QUORVANE_PERMALINK in the application's \.env to an address on the site, then publish again\. If the application's configuration is cached \(php artisan config:cache or optimize\), run php artisan config:cache again, or the change does nothing\.$/,
    msg("The post is stored, but the website gave it the address {address}, which is not on this site's host ({host}). Set QUORVANE_PERMALINK in the application's .env to an address on the site, then publish again. If the application's configuration is cached (php artisan config:cache or optimize), run php artisan config:cache again, or the change does nothing."),
  ],
  [
    /^The post is stored on the website, but its address (?<address>\S+) answered (?<status>\d{3}[^:]*): the application shows nothing there yet\. Add a route for the posts to its routes\/web\.php \(the one to copy is below, and in the package README\), then open the address again\.$/,
    msg('The post is stored on the website, but its address {address} answered {status}: the application shows nothing there yet. Add a route for the posts to its routes/web.php (the one to copy is below, and in the package README), then open the address again.'),
  ],
  [
    /^The post is stored on the website, but its address (?<address>\S+) answers with a page without the post: the application shows nothing there yet\. Add a route for the posts to its routes\/web\.php \(the one to copy is below, and in the package README\), then open the address again\.$/,
    msg('The post is stored on the website, but its address {address} answers with a page without the post: the application shows nothing there yet. Add a route for the posts to its routes/web.php (the one to copy is below, and in the package README), then open the address again.'),
  ],
  [
    /^The address (?<address>\S+) already shows a post of the site's own blog, so the article was not stored\. Choose another slug, or give the package's posts a path of their own with QUORVANE_PERMALINK in the application's \.env \(for example QUORVANE_PERMALINK="\{APP_URL\}\/news\/\{category\}\/\{slug\}"\), then publish again\. If the application's configuration is cached \(php artisan config:cache or optimize\), run php artisan config:cache again, or the change does nothing\.$/,
    msg('The address {address} already shows a post of the site\'s own blog, so the article was not stored. Choose another slug, or give the package\'s posts a path of their own with QUORVANE_PERMALINK in the application\'s .env (for example QUORVANE_PERMALINK="{APP_URL}/news/{category}/{slug}"), then publish again. If the application\'s configuration is cached (php artisan config:cache or optimize), run php artisan config:cache again, or the change does nothing.'),
  ],
];

// Of those, the notes a publication answers about the post's address, and the two that say the
// site shows nothing at it (which come with the route to copy).
const ADDRESS_NOTES: RegExp[] = FRAMEWORK_SENTENCES.map(([pattern]) => pattern).filter((pattern) => /^\^The post is stored/.test(pattern.source));
const UNSHOWN_POST: RegExp[] = ADDRESS_NOTES.filter((pattern) => pattern.source.includes('the application shows nothing there yet'));

// The update server's sentences; `{reason}` is a transport text, itself translated.
const SENTENCES: [RegExp, string][] = [
  [/^The update server cannot be reached: (?<reason>.+)$/s, msg('The update server cannot be reached: {reason}')],
  [/^The update could not be downloaded: (?<reason>.+)$/s, msg('The update could not be downloaded: {reason}')],
  [/^The update server answered (?<status>.+) for the package\.$/s, msg('The update server answered {status} for the package.')],
  [/^The update server answered (?<status>.+)\.$/s, msg('The update server answered {status}.')],
  [/^The update server's answer is not a release description\.$/, msg("The update server's answer is not a release description.")],
  [/^The update server's answer names no package or no signature\.$/, msg("The update server's answer names no package or no signature.")],
  [/^The update server sent an empty package\.$/, msg('The update server sent an empty package.')],
  [
    /^The update server sent less than (?<size>.+) in (?<seconds>\d+) seconds?; the download was stopped\. Try the update again later\.$/,
    msg('The update server sent less than {size} in {seconds} seconds; the download was stopped. Try the update again later.'),
  ],
  [/^No update is waiting; check for updates first\.$/, msg('No update is waiting; check for updates first.')],
  [/^An update is being installed right now\.$/, msg('An update is being installed right now.')],
  [/^The update package lacks (?<name>\S+); it was not installed\.$/, msg('The update package lacks {name}; it was not installed.')],
  [/^The update package holds (?<name>.+), which is no file of the program; it was not installed\.$/s, msg('The update package holds {name}, which is no file of the program; it was not installed.')],
  [/^The update package is not a program archive; it was not installed\.$/, msg('The update package is not a program archive; it was not installed.')],
  [
    /^The update's signature is for version (?<signed>.+), not for the offered version (?<offered>\S+); it was not installed\.$/s,
    msg("The update's signature is for version {signed}, not for the offered version {offered}; it was not installed."),
  ],
  [
    /^The update's signature is for version (?<signed>.+), which is not newer than this version \((?<current>[^)]+)\); it was not installed\.$/s,
    msg("The update's signature is for version {signed}, which is not newer than this version ({current}); it was not installed."),
  ],
  [/^The update's signature is for the file (?<signed>.+), not for (?<expected>\S+); it was not installed\.$/s, msg("The update's signature is for the file {signed}, not for {expected}; it was not installed.")],
  [/^The update's signature does not name the version and the file it signs; it was not installed\.$/, msg("The update's signature does not name the version and the file it signs; it was not installed.")],
  [
    /^This Quorvane runs from (?<folder>.+), which holds more than the program, so an update does not replace it\. Install the package, or build the new version\.$/s,
    msg('This Quorvane runs from {folder}, which holds more than the program, so an update does not replace it. Install the package, or build the new version.'),
  ],
  [
    /^Quorvane was installed by the system's package manager, and the update server offers no Debian package of version (?<version>\S+)\. Install it the way this version was installed\.$/,
    msg("Quorvane was installed by the system's package manager, and the update server offers no Debian package of version {version}. Install it the way this version was installed."),
  ],
  [/^The update cannot be written beside (?<folder>.+): (?<reason>[^:]+)$/s, msg('The update cannot be written beside {folder}: {reason}')],
  [/^The update cannot replace (?<folder>.+): (?<reason>[^:]+)$/s, msg('The update cannot replace {folder}: {reason}')],
  // Publishing: a failed send, a post the website did not make public, a slug another article holds.
  [/^The website still shows the earlier version: the new one could not be sent \((?<reason>.+)\)\.$/s, msg('The website still shows the earlier version: the new one could not be sent ({reason}).')],
  [
    /^The website still has the earlier date: the new one could not be sent \((?<reason>.+)\)\. The app sends it again until the website takes it\.$/s,
    msg('The website still has the earlier date: the new one could not be sent ({reason}). The app sends it again until the website takes it.'),
  ],
  [
    /^The hosted queue still has the earlier date: the new one could not be sent \((?<reason>.+)\)\. The app sends it again until the queue takes it\.$/s,
    msg('The hosted queue still has the earlier date: the new one could not be sent ({reason}). The app sends it again until the queue takes it.'),
  ],
  [
    /^The hosted queue did not take the new date \((?<reason>.+)\), so the article was taken out of the queue and does not go out on the earlier date\. The app hands it to the queue again until the queue takes it\.$/s,
    msg('The hosted queue did not take the new date ({reason}), so the article was taken out of the queue and does not go out on the earlier date. The app hands it to the queue again until the queue takes it.'),
  ],
  // A site or an API that refused an article as larger than its request limits.
  [
    /^The website refused the article as too large \((?<size>[^)]+)\)\. Raise PHP's post_max_size and upload_max_filesize on the website and the web server's body limit \(client_max_body_size in nginx, LimitRequestBody in Apache\) above that, then publish again\.$/,
    msg("The website refused the article as too large ({size}). Raise PHP's post_max_size and upload_max_filesize on the website and the web server's body limit (client_max_body_size in nginx, LimitRequestBody in Apache) above that, then publish again."),
  ],
  [
    /^Your API refused the article as too large \((?<size>[^)]+)\)\. Raise the request size limits of your API and of the web server in front of it above that \(in PHP post_max_size and upload_max_filesize, in nginx client_max_body_size, in Apache LimitRequestBody\), then publish again\.$/,
    msg('Your API refused the article as too large ({size}). Raise the request size limits of your API and of the web server in front of it above that (in PHP post_max_size and upload_max_filesize, in nginx client_max_body_size, in Apache LimitRequestBody), then publish again.'),
  ],
  [/^The website kept the post as "(?<status>[^"]*)" instead of making it public\.$/, msg('The website kept the post as "{status}" instead of making it public.')],
  [/^Another article of this site already has the slug "(?<slug>[^"]*)" \("(?<title>.*)"\)\. Choose another slug\.$/s, msg('Another article of this site already has the slug "{slug}" ("{title}"). Choose another slug.')],
  // The site export on a disk without room; the folder stays as it is.
  [/^The export could not be saved in (?<folder>.+): the disk is full\. Free some space and export again\.$/s, msg('The export could not be saved in {folder}: the disk is full. Free some space and export again.')],
  // The Downloads or Desktop folder that a file stands in the way of, or that cannot be made;
  // the longer sentence first, since the shorter one's pattern would also read it.
  [
    /^The (?<name>Downloads|Desktop) folder (?<folder>.+) cannot be created: (?<file>.+) is a file, not a folder\. Move the file away, then try again\.$/s,
    msg('The {name} folder {folder} cannot be created: {file} is a file, not a folder. Move the file away, then try again.'),
  ],
  [
    /^The (?<name>Downloads|Desktop) folder (?<folder>.+) is a file, not a folder\. Move the file away, then try again\.$/s,
    msg('The {name} folder {folder} is a file, not a folder. Move the file away, then try again.'),
  ],
  [/^The (?<name>Downloads|Desktop) folder (?<folder>.+) cannot be created: (?<reason>[^:]+)$/s, msg('The {name} folder {folder} cannot be created: {reason}')],
  [
    /^WordPress on this site uses Plain permalinks, so the plugin answers at another address\. Use this one, then check again: (?<address>\S+)$/,
    msg('WordPress on this site uses Plain permalinks, so the plugin answers at another address. Use this one, then check again: {address}'),
  ],
  ...OWNER_SENTENCES,
  // A site that refused a send because another post holds its slug or its post number.
  [/^The slug "(?<slug>[^"]*)" is already used on the website by another post\. Choose another slug and publish again\.$/, msg('The slug "{slug}" is already used on the website by another post. Choose another slug and publish again.')],
  [/^The website's post (?<post>\S*) now holds another article, so it was left as it is\. Send it as a new post to put it on the website again\.$/, msg("The website's post {post} now holds another article, so it was left as it is. Send it as a new post to put it on the website again.")],
  [/^Your API has no record (?<post>.*) of this article any more \(it answered 404\)\. Send it as a new post to put it on the website again\.$/s, msg('Your API has no record {post} of this article any more (it answered 404). Send it as a new post to put it on the website again.')],
  ...FRAMEWORK_SENTENCES,
  [/^The website's post (?<post>\S*) of this article is in the trash, so nothing was changed\. Restore it and update it, or send the article as a new post\.$/, msg("The website's post {post} of this article is in the trash, so nothing was changed. Restore it and update it, or send the article as a new post.")],
  [/^Site answered (?<status>\d{3} [^:]*)$/, msg('Site answered {status}')],
  [/^Site answered (?<status>\d{3} [^:]*): (?<reason>.+)$/s, msg('Site answered {status}: {reason}')],
  // A language version's receiver that refused a translation.
  [/^Target site answered (?<status>\d{3} [^:]*): (?<reason>.*)$/s, msg('Target site answered {status}: {reason}')],
];

// Whole sentences of the core, matched exactly: the blog plugin's connection check, a write that
// found the disk full, a topic saved without its name.
const WHOLE: string[] = [
  msg('The change could not be saved: the disk is full. Free some space on the disk and try again.'),
  msg('Give the topic a name.'),
  msg('The Quorvane plugin is not active on this site. In WordPress, open Plugins and activate Quorvane, then check again.'),
  msg('The secret code on the website differs from the one in Quorvane. Copy your secret code from Quorvane, paste it in WordPress under Quorvane → Settings → Webhook Secret, save, and check again.'),
  // An answer that is not the receiver's: nothing was taken, whatever the status said.
  msg("The website answered with a page of its own instead of the Quorvane plugin, so nothing reached the plugin. If WordPress uses Plain permalinks, use the address that the plugin's settings page shows (it ends in index.php?rest_route=/quorvane/v1/article), then check again."),
  msg("The website answered with a page of its own instead of the Quorvane receiver, so nothing was sent. Check the site's address, then try again."),
  // A receiver that refused a signed request for its time stamp, or as one it had already taken.
  msg("The request's time stamp is missing or more than 5 minutes from this site's clock; check the clocks of both computers."),
  msg('This request was already received once and is refused.'),
  msg('The address answered with a page of its own instead of the Quorvane package. Check that it ends in /quorvane/ingest and that the package is installed in your application, then test again.'),
  // The framework package's refusals, each with what to change on the site.
  msg("Ingest is switched off on the website: QUORVANE_INGEST_SECRET is not set. Put this site's secret from Quorvane in the application's .env as QUORVANE_INGEST_SECRET, then try again. If the application's configuration is cached (php artisan config:cache or optimize), run php artisan config:cache again, or the change does nothing."),
  msg("The website's cache keeps nothing from one request to the next (the array or null store), so the package refuses every request: it could not tell a request sent again from a new one. Set a lasting cache store in the application's .env (CACHE_DRIVER=file, database or redis; CACHE_STORE from Laravel 11), then try again. If the application's configuration is cached (php artisan config:cache or optimize), run php artisan config:cache again, or the change does nothing."),
  msg("The website's QUORVANE_INGEST_SECRET differs from this site's secret in Quorvane, so it refused the request. Put the same secret on both sides (the site's Secret in Quorvane, QUORVANE_INGEST_SECRET in the application's .env), then try again. If the application's configuration is cached (php artisan config:cache or optimize), run php artisan config:cache again, or the change does nothing."),
  msg('The website received the request without its time stamp and signature (X-Quorvane-Timestamp, X-Quorvane-Nonce, X-Quorvane-Signature), which Quorvane sends with every request: a proxy, firewall or security rule in front of the application removes these headers. Let them through, then try again.'),
  msg("The website refused the request as sent at another time: the clocks of its server and of this computer are more than 5 minutes apart. Set both clocks to the right time (the server's through NTP), then try again."),
  msg('The website refused the request as one it had already received. Try again: a new request is taken. If this happens every time, something between this computer and the website sends each request twice.'),
  msg('The article is not valid UTF-8 text, so it was not stored. Send its title, body and other texts as UTF-8.'),
  msg("The website did not name the post that holds the article, so it is not recorded as sent. Check that the address is the Quorvane plugin's, then try again."),
  msg('This article has no address on the website to open.'),
  // A translation's delivery: a language version without an address, and one whose address
  // answered with a page instead of the plugin.
  msg('Target site URL is missing'),
  // The program's modules are of another build than its executable (a PDF read then fails).
  msg("Quorvane's files are from two different builds: an update has not finished. Restart Quorvane to finish the update."),
  msg("The language site answered with a page of its own instead of the Quorvane plugin, so the translation did not reach the plugin. If WordPress on that site uses Plain permalinks, enter the address that its plugin's settings page shows (it ends in index.php?rest_route=/quorvane/v1/article) as the Plugin webhook URL of this language version (site settings, Translations), then translate again."),
];

/** Whether the text is one of the core's whole owner sentences, which are shown uncut. */
export function isOwnerSentence(text: string): boolean {
  const trimmed = text.trim();
  return WHOLE.includes(trimmed) || [...OWNER_SENTENCES, ...FRAMEWORK_SENTENCES].some(([pattern]) => pattern.test(trimmed));
}

/**
 * The framework road's notes on a post's address that the app answers after a publication, each
 * in the owner's words; the publish answer's other lines (pictures) are not among them.
 */
export function frameworkAddressNotes(t: Translate, answer: string): { notes: string[]; unshown: boolean; rest: string[] } {
  const lines = answer.split('\n').map((line) => line.trim()).filter((line) => line !== '');
  const isNote = (line: string) => ADDRESS_NOTES.some((pattern) => pattern.test(line));
  return {
    notes: lines.filter(isNote).map((line) => ownerErrorText(t, line)),
    unshown: lines.some((line) => UNSHOWN_POST.some((pattern) => pattern.test(line))),
    rest: lines.filter((line) => !isNote(line)),
  };
}

// The core's sentences of a place it could not reach; `{place}` (an address) stays as it is,
// `{reason}` must be a transport text.
const REACH: [RegExp, string][] = [
  [/^Could not reach the Quorvane server: (?<reason>.+)$/s, msg('The Quorvane server cannot be reached: {reason}')],
  [/^Could not reach (?<place>\S+) \((?<reason>.+)\)$/s, msg('{place} cannot be reached: {reason}')],
  [/^Could not reach (?<place>\S+): (?<reason>.+)$/s, msg('{place} cannot be reached: {reason}')],
];

// Matched in any case: the same failure may come capitalised at the start of a sentence
// ("Could not resolve host: …").
const TRANSPORT_PATTERNS: [RegExp, string][] = TRANSPORT.map(([english, owner]) => [
  typeof english === 'string' ? new RegExp(english.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'i') : new RegExp(english.source, 'i'),
  owner,
]);

const transportOf = (text: string) => TRANSPORT_PATTERNS.find(([pattern]) => pattern.test(text));

/** The owner's words for the transport failure `text` holds, or null when it holds none. */
function transportReason(t: Translate, text: string): string | null {
  const found = transportOf(text);
  return found ? t(found[1]) : null;
}

/** `text` with the transport failure it holds in the owner's words. */
function transportText(t: Translate, text: string): string {
  const found = transportOf(text);
  return found ? text.replace(found[0], t(found[1])) : text;
}

// A known sentence in the owner's words, or null.
function knownError(t: Translate, text: string): string | null {
  if (NO_ANSWER.test(text)) return t('Quorvane did not answer. Is the app still running?');
  if (WHOLE.includes(text)) return t(text);
  for (const [pattern, key] of SENTENCES) {
    const match = pattern.exec(text);
    if (!match) continue;
    const values = Object.fromEntries(
      // A reason may itself be one of these sentences ("Site answered 502 Bad Gateway").
      Object.entries(match.groups ?? {}).map(([name, value]) => [
        name,
        knownError(t, value.trim()) ?? transportText(t, value),
      ]),
    );
    return t(key, values);
  }
  for (const [pattern, key] of REACH) {
    const match = pattern.exec(text);
    const reason = match ? transportReason(t, match.groups?.reason ?? '') : null;
    if (match && reason !== null) return t(key, { place: match.groups?.place ?? '', reason });
  }
  return null;
}

/** An error in the owner's words, with the technical text when a transport failure was read. */
export interface OwnerError {
  text: string;
  /** The text as the app reported it, shown on "Show all"; null when it holds no transport failure. */
  technical: string | null;
}

/**
 * The owner's words for an error text from a command: a known sentence translated whole, any
 * other text that holds a transport failure as "The connection failed: …", with the technical
 * text kept, and everything else as it is.
 */
export function ownerError(t: Translate, text: string): OwnerError {
  const trimmed = text.trim();
  const reason = transportReason(t, trimmed);
  const technical = reason === null ? null : trimmed;
  const known = knownError(t, trimmed);
  if (known !== null) return { text: known, technical };
  if (reason === null) return { text, technical: null };
  return { text: t('The connection failed: {reason}', { reason }), technical };
}

/** The owner's words for an error text from a command (see `ownerError`). */
export function ownerErrorText(t: Translate, text: string): string {
  return ownerError(t, text).text;
}

/**
 * `ownerError` for a note: "✗ " and a name before the error ("puppy.pdf: could not resolve
 * host") stay as they are.
 */
export function ownerNote(t: Translate, note: string): OwnerError {
  if (!note.startsWith('✗ ')) return { text: note, technical: null };
  const rest = note.slice(2);
  const colon = rest.indexOf(': ');
  const label = colon < 0 ? '' : rest.slice(0, colon);
  if (label !== '' && !/\s/.test(label) && knownError(t, rest) === null) {
    // After a name the failure reads on as part of its sentence.
    const part = rest.slice(colon + 2);
    const reason = transportReason(t, part);
    const text = knownError(t, part.trim()) ?? (reason === null ? part : transportText(t, part));
    return { text: `✗ ${label}: ${text}`, technical: reason === null ? null : part.trim() };
  }
  const whole = ownerError(t, rest);
  return { text: `✗ ${whole.text}`, technical: whole.technical };
}

/** The text of `ownerNote`. */
export function ownerNoteText(t: Translate, note: string): string {
  return ownerNote(t, note).text;
}
