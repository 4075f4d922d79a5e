// The failures an owner meets most, said in the interface language: the browser's own words when
// the core does not answer, the network failures the core reports in its lower-case transport
// texts, and the update server's sentences. Any other error text from the core stays as it is.

import { msg } from './translate';
import type { Translate } from './translate';

// The browser's words for a request that got no answer at all: Chromium, Firefox, WebKit.
const NO_ANSWER = /^(?:TypeError: )?(?:Failed to fetch|NetworkError when attempting to fetch resource\.|Load failed)$/;

// The core's transport texts, longest first, so that "error sending request: connection refused"
// is read before "error sending request".
const TRANSPORT: [string, string][] = [
  ['error sending request: connection refused', msg('the server refused the connection (is it running, and is the address right?)')],
  ['error sending request: network unreachable', msg('the network cannot be reached (check your internet connection)')],
  ['error sending request: host unreachable', msg('the server cannot be reached (check the address and your internet connection)')],
  ['error sending request: could not connect', msg('no connection could be made to the server')],
  ['could not resolve host', msg('the address was not found (check the domain name and your internet connection)')],
  ['could not resolve proxy', msg('the proxy server was not found (check your proxy settings)')],
  ['operation timed out', msg('the server took too long to answer')],
  ['connection closed before any answer', msg('the server closed the connection without answering')],
  ['error sending request', msg('the request could not be sent')],
  ['error reading response', msg('the answer could not be read')],
];

// The update server's sentences; `{reason}` is a transport text, itself translated.
const SENTENCES: [RegExp, string][] = [
  [/^The update server cannot be reached: (?<reason>.+)$/s, msg('The update server cannot be reached: {reason}')],
  [/^The update could not be downloaded: (?<reason>.+)$/s, msg('The update could not be downloaded: {reason}')],
  [/^The update server answered (?<status>.+) for the package\.$/s, msg('The update server answered {status} for the package.')],
  [/^The update server answered (?<status>.+)\.$/s, msg('The update server answered {status}.')],
  [/^The update server's answer is not a release description\.$/, msg("The update server's answer is not a release description.")],
  [/^The update server's answer names no package or no signature\.$/, msg("The update server's answer names no package or no signature.")],
  [/^The update server sent an empty package\.$/, msg('The update server sent an empty package.')],
  [/^No update is waiting; check for updates first\.$/, msg('No update is waiting; check for updates first.')],
  [/^An update is being installed right now\.$/, msg('An update is being installed right now.')],
  // Publishing: a failed send, a post the website did not make public, a slug another article holds.
  [/^The website still shows the earlier version: the new one could not be sent \((?<reason>.+)\)\.$/s, msg('The website still shows the earlier version: the new one could not be sent ({reason}).')],
  [/^The website kept the post as "(?<status>[^"]*)" instead of making it public\.$/, msg('The website kept the post as "{status}" instead of making it public.')],
  [/^Another article of this site already has the slug "(?<slug>[^"]*)" \("(?<title>.*)"\)\. Choose another slug\.$/s, msg('Another article of this site already has the slug "{slug}" ("{title}"). Choose another slug.')],
  [/^Site answered (?<status>\d{3} [^:]*)$/, msg('Site answered {status}')],
  [/^Site answered (?<status>\d{3} [^:]*): (?<reason>.+)$/s, msg('Site answered {status}: {reason}')],
];

function transportText(t: Translate, text: string): string {
  for (const [english, key] of TRANSPORT) {
    if (text.includes(english)) return text.replace(english, t(key));
  }
  return text;
}

/**
 * The owner's words for an error text from a command: translated where it is one of the common
 * failures, otherwise the text itself.
 */
export function ownerErrorText(t: Translate, text: string): string {
  const trimmed = text.trim();
  if (NO_ANSWER.test(trimmed)) return t('Quorvane did not answer. Is the app still running?');
  for (const [pattern, key] of SENTENCES) {
    const match = pattern.exec(trimmed);
    if (!match) continue;
    const values = Object.fromEntries(
      // A reason may itself be one of these sentences ("Site answered 502 Bad Gateway").
      Object.entries(match.groups ?? {}).map(([name, value]) => [name, ownerErrorText(t, value)]),
    );
    return t(key, values);
  }
  return transportText(t, text);
}

/** The same for a note: "✗ " and any label before the error text stay as they are. */
export function ownerNoteText(t: Translate, note: string): string {
  if (!note.startsWith('✗ ')) return note;
  const rest = note.slice(2);
  // A note may name what failed before the error ("puppy.pdf: could not resolve host").
  const colon = rest.indexOf(': ');
  const whole = ownerErrorText(t, rest);
  if (whole !== rest || colon < 0) return `✗ ${whole}`;
  return `✗ ${rest.slice(0, colon + 2)}${ownerErrorText(t, rest.slice(colon + 2))}`;
}
