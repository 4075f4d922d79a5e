import { describe, expect, it } from 'vitest';
import { ownerErrorText, ownerNoteText } from './errorTexts';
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
      'Connection test failed: het adres is niet gevonden (controleer de domeinnaam en je internetverbinding)',
    ],
    ['es', 'error sending request: connection refused', 'el servidor rechazó la conexión (¿está en marcha y la dirección es correcta?)'],
    ['nl', 'error sending request', 'het verzoek kon niet worden verstuurd'],
    [
      'nl',
      'The update server cannot be reached: error sending request: connection refused',
      'De updateserver is niet bereikbaar: de server weigerde de verbinding (draait hij, en klopt het adres?)',
    ],
    ['es', 'The update server answered 404 Not Found.', 'El servidor de actualizaciones respondió 404 Not Found.'],
    ['nl', 'The update server answered 500 for the package.', 'De updateserver antwoordde 500 voor het pakket.'],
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
