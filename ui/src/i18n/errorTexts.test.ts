// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { frameworkPostRoute, postRoutePrefix } from '../lib/frameworkRoute';
import { frameworkAddressNotes, isOwnerSentence, ownerError, ownerErrorText, ownerNote, ownerNoteText } from './errorTexts';
import { makeTranslator } from './translate';

describe('ownerErrorText', () => {
  it.each([
    ['nl', 'Failed to fetch', 'Quorvane antwoordt niet. Draait de app nog?'],
    ['es', 'TypeError: Failed to fetch', 'Quorvane no responde. ¿Sigue abierta la aplicación?'],
    ['nl', 'Load failed', 'Quorvane antwoordt niet. Draait de app nog?'],
    ['en', 'Failed to fetch', 'Quorvane did not answer. Is the app still running?'],
    [
      'nl',
      'Connection test failed: could not resolve host',
      'De verbinding is mislukt: het adres is niet gevonden (controleer de domeinnaam en je internetverbinding)',
    ],
    ['es', 'error sending request: connection refused', 'La conexión ha fallado: el servidor rechazó la conexión (¿está en marcha y la dirección es correcta?)'],
    ['nl', 'error sending request', 'De verbinding is mislukt: het verzoek kon niet worden verstuurd'],
    [
      'nl',
      'The update server cannot be reached: error sending request: connection refused',
      'De updateserver is niet bereikbaar: de server weigerde de verbinding (draait hij, en klopt het adres?)',
    ],
    ['es', 'The update server answered 404 Not Found.', 'El servidor de actualizaciones respondió 404 Not Found.'],
    ['nl', 'The update server answered 500 for the package.', 'De updateserver antwoordde 500 voor het pakket.'],
    [
      'es',
      'The export could not be saved in /home/ana/Escritorio: the disk is full. Free some space and export again.',
      'No se pudo guardar la exportación en /home/ana/Escritorio: el disco está lleno. Libera algo de espacio y vuelve a exportar.',
    ],
    [
      'nl',
      "The update's signature is for version 0.1.29, not for the offered version 0.1.31; it was not installed.",
      'De handtekening van de update is voor versie 0.1.29, niet voor de aangeboden versie 0.1.31; de update is niet geïnstalleerd.',
    ],
    [
      'es',
      "The update's signature is for the file quorvane_0.1.31_amd64.deb, not for quorvane-0.1.31-linux-x86_64.zip; it was not installed.",
      'La firma de la actualización es del archivo quorvane_0.1.31_amd64.deb, no de quorvane-0.1.31-linux-x86_64.zip; no se ha instalado.',
    ],
    [
      'nl',
      'The Downloads folder /home/ana/Downloads is a file, not a folder. Move the file away, then try again.',
      'De map Downloads /home/ana/Downloads is een bestand, geen map. Zet het bestand ergens anders neer en probeer het opnieuw.',
    ],
    [
      'es',
      'The Downloads folder /home/ana/x/Downloads cannot be created: /home/ana/x is a file, not a folder. Move the file away, then try again.',
      'No se puede crear la carpeta Downloads /home/ana/x/Downloads: /home/ana/x es un archivo, no una carpeta. Mueve el archivo a otro sitio y vuelve a intentarlo.',
    ],
    [
      'es',
      'The update server sent less than 64 KiB in 60 seconds; the download was stopped. Try the update again later.',
      'El servidor de actualizaciones envió menos de 64 KiB en 60 segundos; la descarga se detuvo. Vuelve a intentar la actualización más tarde.',
    ],
    [
      'nl',
      'The secret code on the website differs from the one in Quorvane. Copy your secret code from Quorvane, paste it in WordPress under Quorvane → Settings → Webhook Secret, save, and check again.',
      'De geheime code op de website verschilt van die in Quorvane. Kopieer je geheime code uit Quorvane, plak hem in WordPress bij Quorvane → Settings → Webhook Secret, sla op en controleer opnieuw.',
    ],
    [
      'es',
      'The Quorvane plugin is not active on this site. In WordPress, open Plugins and activate Quorvane, then check again.',
      'El plugin de Quorvane no está activo en este sitio. En WordPress, abre Plugins y activa Quorvane; después vuelve a comprobar.',
    ],
    [
      'es',
      'WordPress on this site uses Plain permalinks, so the plugin answers at another address. Use this one, then check again: https://blog.nl/index.php?rest_route=/quorvane/v1/article',
      'WordPress usa en este sitio los enlaces permanentes Simple, así que el plugin responde en otra dirección. Usa esta y vuelve a comprobar: https://blog.nl/index.php?rest_route=/quorvane/v1/article',
    ],
    // The REST API blocked before the plugin, and the plugin's clock refusal with the site's time.
    [
      'nl',
      "The web server of this site blocks the plugin's address (it answered 403 Forbidden with a page of its own), so the request never reached the Quorvane plugin. The plugin answers at another address. Use this one, then check again: https://blog.nl/index.php?rest_route=/quorvane/v1/article",
      "De webserver van deze site blokkeert het adres van de plugin (hij antwoordde 403 Forbidden met een eigen pagina), dus het verzoek bereikte de Quorvane-plugin nooit. De plugin antwoordt op een ander adres. Gebruik dit adres en controleer opnieuw: https://blog.nl/index.php?rest_route=/quorvane/v1/article",
    ],
    [
      'es',
      "WordPress on this site refuses its REST API to visitors (it answered rest_not_logged_in), so the request never reached the Quorvane plugin: a setting or a security plugin that disables the REST API for visitors blocks it. In that setting or plugin, allow the routes under /quorvane/v1/ (or switch the block off), then check again.",
      "WordPress niega su API REST a los visitantes en este sitio (respondió rest_not_logged_in), así que la solicitud nunca llegó al plugin de Quorvane: la bloquea un ajuste o un plugin de seguridad que desactiva la API REST para los visitantes. En ese ajuste o plugin, permite las rutas bajo /quorvane/v1/ (o desactiva el bloqueo) y vuelve a comprobar.",
    ],
    [
      'es',
      "The web server of this site blocks the plugin's address (it answered 401 Unauthorized with a page of its own), so the request never reached the Quorvane plugin. Ask your host to allow the addresses of the Quorvane plugin (/wp-json/quorvane/v1/ and /index.php?rest_route=/quorvane/v1/), then check again.",
      "El servidor web de este sitio bloquea la dirección del plugin (respondió 401 Unauthorized con una página propia), así que la solicitud nunca llegó al plugin de Quorvane. Pide a tu proveedor de alojamiento que permita las direcciones del plugin de Quorvane (/wp-json/quorvane/v1/ y /index.php?rest_route=/quorvane/v1/) y vuelve a comprobar.",
    ],
    [
      'nl',
      "WordPress on this site refuses its REST API to visitors (it answered rest_disabled), so the article went to the address where the plugin answers. Put that address in the site's settings (Sites → Edit → Connect) to send there straight away: https://blog.nl/index.php?rest_route=/quorvane/v1/article",
      "WordPress weigert op deze site bezoekers de toegang tot zijn REST API (het antwoordde rest_disabled), dus het artikel ging naar het adres waar de plugin antwoordt. Zet dat adres in de instellingen van de site (Sites → Bewerken → Koppelen) om er voortaan meteen naartoe te sturen: https://blog.nl/index.php?rest_route=/quorvane/v1/article",
    ],
    [
      'nl',
      "The website's clock is 10 minutes behind this computer's, so the website refused the request: it takes requests only within 5 minutes of its own time. If this computer's clock is right, ask your host to set the server's clock right; otherwise set this computer's clock right (let it set the time automatically). Then try again.",
      "De klok van de website loopt 10 minuten achter op die van deze computer, dus de website weigerde het verzoek: hij neemt alleen verzoeken aan die binnen 5 minuten van zijn eigen tijd liggen. Staat de klok van deze computer goed, vraag dan je hostingpartij de klok van de server goed te zetten; zet anders de klok van deze computer goed (laat hem de tijd automatisch instellen). Probeer het daarna opnieuw.",
    ],
    [
      'es',
      "The website's clock is 3 hours ahead of this computer's, so the website refused the request: it takes requests only within 5 minutes of its own time. If this computer's clock is right, ask your host to set the server's clock right; otherwise set this computer's clock right (let it set the time automatically). Then try again.",
      "El reloj del sitio web va 3 horas por delante del de este ordenador, así que el sitio web rechazó la solicitud: solo acepta solicitudes a menos de 5 minutos de su propia hora. Si el reloj de este ordenador está bien, pide a tu proveedor de alojamiento que ponga en hora el reloj del servidor; si no, pon en hora el reloj de este ordenador (deja que ajuste la hora automáticamente). Después vuelve a intentarlo.",
    ],
    // A published article's failed re-send wraps the block's sentence.
    [
      'nl',
      "The website still shows the earlier version: the new one could not be sent (WordPress on this site refuses its REST API to visitors (it answered rest_not_logged_in), so the request never reached the Quorvane plugin: a setting or a security plugin that disables the REST API for visitors blocks it. In that setting or plugin, allow the routes under /quorvane/v1/ (or switch the block off), then check again.).",
      "De website toont nog de vorige versie: de nieuwe kon niet worden verstuurd (WordPress weigert op deze site bezoekers de toegang tot zijn REST API (het antwoordde rest_not_logged_in), dus het verzoek bereikte de Quorvane-plugin nooit: een instelling of beveiligingsplugin die de REST API voor bezoekers uitschakelt, houdt het tegen. Sta in die instelling of plugin de routes onder /quorvane/v1/ toe (of zet de blokkade uit) en controleer opnieuw.).",
    ],
    [
      'nl',
      "The website did not name the post that holds the article, so it is not recorded as sent. Check that the address is the Quorvane plugin's, then try again.",
      'De website noemde niet het bericht waarin het artikel staat, dus het is niet als verstuurd vastgelegd. Controleer of het adres dat van de Quorvane-plugin is en probeer het opnieuw.',
    ],
    [
      'nl',
      'The change could not be saved: the disk is full. Free some space on the disk and try again.',
      'De wijziging kon niet worden opgeslagen: de schijf is vol. Maak ruimte vrij op de schijf en probeer het opnieuw.',
    ],
    [
      'es',
      'The change could not be saved: the disk is full. Free some space on the disk and try again.',
      'No se pudo guardar el cambio: el disco está lleno. Libera espacio en el disco e inténtalo de nuevo.',
    ],
    ['es', 'Give the topic a name.', 'Ponle un nombre al tema.'],
    // Other sentences of the core stay as they are.
    ['nl', 'Site has no webhook', 'Site has no webhook'],
    ['es', 'Failed to fetch the page list', 'Failed to fetch the page list'],
  ] as const)('%s reads %j as %j', (language, text, expected) => {
    expect(ownerErrorText(makeTranslator(language), text)).toBe(expected);
  });
});

describe('ownerNoteText', () => {
  it.each([
    ['✗ Failed to fetch', '✗ Quorvane antwoordt niet. Draait de app nog?'],
    ['✗ puppy.pdf: Failed to fetch', '✗ puppy.pdf: Quorvane antwoordt niet. Draait de app nog?'],
    ['✓ Failed to fetch', '✓ Failed to fetch'],
    ['✗ Brief not found', '✗ Brief not found'],
  ])('%j reads as %j', (note, expected) => {
    expect(ownerNoteText(makeTranslator('nl'), note)).toBe(expected);
  });
});

// Every transport failure the core reports, as the wizard, the site editor, publishing,
// translations and the audit meet it: the owner's words, and the technical text for "Show all".
describe('ownerError', () => {
  it.each([
    ['nl', 'could not resolve host', 'De verbinding is mislukt: het adres is niet gevonden (controleer de domeinnaam en je internetverbinding)'],
    ['es', 'could not resolve host', 'La conexión ha fallado: no se encontró la dirección (comprueba el nombre de dominio y tu conexión a internet)'],
    ['es', 'error sending request: connection refused', 'La conexión ha fallado: el servidor rechazó la conexión (¿está en marcha y la dirección es correcta?)'],
    ['nl', 'operation timed out', 'De verbinding is mislukt: de server deed er te lang over om te antwoorden'],
    ['es', 'no data arrived for 30 seconds', 'La conexión ha fallado: el servidor dejó de enviar antes de completar la respuesta'],
    ['nl', 'TLS error: certificate not trusted', 'De verbinding is mislukt: het beveiligingscertificaat van de website wordt niet vertrouwd (het kan verlopen zijn of bij een ander adres horen)'],
    ['es', 'TLS error: handshake failed', 'La conexión ha fallado: no se pudo establecer una conexión segura (la configuración HTTPS del sitio web puede estar mal)'],
    ['nl', 'TLS error', 'De verbinding is mislukt: er kon geen beveiligde verbinding worden gemaakt'],
    ['es', 'refused to connect to a local or private network address', 'La conexión ha fallado: la dirección apunta a este ordenador o a una red privada, y eso no está permitido aquí'],
    ['nl', 'Could not reach https://shop.example: could not resolve host', 'https://shop.example is niet bereikbaar: het adres is niet gevonden (controleer de domeinnaam en je internetverbinding)'],
    ['es', 'Could not reach shop.example (operation timed out)', 'No se puede acceder a shop.example: el servidor tardó demasiado en responder'],
    // The audit's start: the reason begins its own sentence, capitalised.
    ['nl', 'Could not reach https://nowhere-qv.invalid: Could not resolve host: nowhere-qv.invalid', 'https://nowhere-qv.invalid is niet bereikbaar: het adres is niet gevonden (controleer de domeinnaam en je internetverbinding)'],
    ['es', 'Could not reach https://nowhere-qv.invalid: Could not resolve host: nowhere-qv.invalid', 'No se puede acceder a https://nowhere-qv.invalid: no se encontró la dirección (comprueba el nombre de dominio y tu conexión a internet)'],
    ['nl', 'Could not reach the Quorvane server: TLS error: handshake failed', "De Quorvane-server is niet bereikbaar: er kon geen beveiligde verbinding worden gemaakt (de HTTPS-instelling van de website klopt misschien niet)"],
  ] as const)('%s: %j', (language, text, expected) => {
    expect(ownerError(makeTranslator(language), text)).toEqual({ text: expected, technical: text });
  });

  it('keeps no technical text where nothing was a transport failure', () => {
    const t = makeTranslator('nl');
    expect(ownerError(t, 'Failed to fetch').technical).toBeNull();
    expect(ownerError(t, 'Could not reach shop.example (the plugin is off)')).toEqual({
      text: 'Could not reach shop.example (the plugin is off)',
      technical: null,
    });
  });

  it('keeps the name before a note\'s transport failure', () => {
    expect(ownerNote(makeTranslator('es'), '✗ puppy.pdf: operation timed out')).toEqual({
      text: '✗ puppy.pdf: el servidor tardó demasiado en responder',
      technical: 'operation timed out',
    });
  });
});

describe('frameworkAddressNotes', () => {
  const unshown =
    "The post is stored on the website, but its address https://shop.example/news/shoes/best answered 404 Not Found: the application shows nothing there yet. Add a route for the posts to its routes/web.php (the one to copy is below, and in the package README), then open the address again.";
  const appUrl =
    "The post is stored, but the website builds its pictures, links and canonical address from APP_URL, which holds http://localhost, not this site's host (shop.example). Set APP_URL in the application's .env to the site's public address (https://shop.example), then publish again. If the application's configuration is cached (php artisan config:cache or optimize), run php artisan config:cache again, or the change does nothing.";
  const picture = 'An image in the article could not be stored (https://img.example/a.png)';

  it('takes the address notes out of a publication answer, in the owner language, and keeps the rest', () => {
    const nl = makeTranslator('nl');
    const split = frameworkAddressNotes(nl, [picture, unshown].join('\n'));
    expect(split.rest).toEqual([picture]);
    expect(split.unshown).toBe(true);
    expect(split.notes).toEqual([
      'Het bericht is op de website opgeslagen, maar het adres https://shop.example/news/shoes/best antwoordde 404 Not Found: de applicatie toont daar nog niets. Voeg een route voor de berichten toe aan haar routes/web.php (die om te kopiëren staat hieronder en in de README van het pakket) en open het adres opnieuw.',
    ]);
    const other = frameworkAddressNotes(makeTranslator('es'), appUrl);
    expect(other.unshown).toBe(false);
    expect(other.rest).toEqual([]);
    expect(other.notes[0]).toMatch(/^La entrada está guardada, pero .* que contiene http:\/\/localhost, no el host de este sitio \(shop\.example\)/);
    expect(frameworkAddressNotes(nl, '')).toEqual({ notes: [], unshown: false, rest: [] });
  });

  it('counts those notes as whole owner sentences, never cut', () => {
    expect(isOwnerSentence(unshown)).toBe(true);
    expect(isOwnerSentence(appUrl)).toBe(true);
    expect(isOwnerSentence(picture)).toBe(false);
  });
});

describe('postRoutePrefix', () => {
  it.each([
    ['https://shop.example/blog/shoes/best-shoes', '/blog'],
    ['https://shop.example/news/best-shoes', '/news'],
    ['https://shop.example/best-shoes', ''],
    ['not an address', '/blog'],
  ])('%s hangs under %j', (address, prefix) => {
    expect(postRoutePrefix(address)).toBe(prefix);
    expect(frameworkPostRoute(prefix)).toContain(`Route::get('${prefix}/{slug}'`);
  });
});
