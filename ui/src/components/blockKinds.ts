// The eight kinds of building block in their fixed order, with what the view shows for each,
// and the small helpers of the panels that show and store them.
import { msg } from '../i18n/translate';

export interface BlockKind {
  id: string;
  label: string;
  hint: string;
  questions: string[];
}

export const blockKinds: BlockKind[] = [
  {
    id: 'experience',
    label: msg('Experience'),
    hint: msg('Your own history and stories'),
    questions: [
      msg('How long have you been doing this and what have you done so far?'),
      msg('Describe a job or project that taught you something important.'),
      msg('What is the most common mistake you see people make?'),
    ],
  },
  {
    id: 'specialty',
    label: msg('Specialties'),
    hint: msg('What you are good at (and not)'),
    questions: [msg('What do you specialise in?'), msg('What do you deliberately not do or advise against?')],
  },
  {
    id: 'tip',
    label: msg('Own tips'),
    hint: msg('Advice from your practice'),
    questions: [msg('What is the best tip you give every customer?'), msg('What do beginners always overlook?')],
  },
  {
    id: 'viewpoint',
    label: msg('Viewpoints & method'),
    hint: msg('Your opinions and way of working'),
    questions: [msg('Where do you disagree with the common advice, and why?'), msg('How do you work, step by step?')],
  },
  {
    id: 'fact',
    label: msg('Figures & facts'),
    hint: msg('Prices, lead times, own data'),
    questions: [msg('Which prices, lead times or numbers do you know from your own work?')],
  },
  {
    id: 'faq',
    label: msg('Customer FAQ'),
    hint: msg('Real questions with your answer'),
    questions: [
      msg('Which question do customers ask you most often, and what is your answer?'),
      msg('Which question do they ask right before they buy?'),
    ],
  },
  {
    id: 'feedback',
    label: msg('Feedback & cases'),
    hint: msg('Quotes, results, before/after'),
    questions: [msg('Which customer result or compliment are you most proud of?')],
  },
  {
    id: 'rule',
    label: msg("Do's & don'ts"),
    hint: msg('Hard rules for the writer'),
    questions: [msg('What may the AI never say or promise on your website?')],
  },
];

export function kindOf(id: string): BlockKind | undefined {
  return blockKinds.find((kind) => kind.id === id);
}

/** The first `n` characters (code points) of a text. */
export function firstChars(text: string, n: number): string {
  return Array.from(text).slice(0, n).join('');
}

/** Rows of a block's text area: between 3 and 16, by length and line breaks. */
export function blockTextRows(text: string): number {
  const length = Array.from(text).length;
  const breaks = (text.match(/\n/g) ?? []).length;
  return Math.min(16, Math.max(3, Math.ceil(length / 90) + breaks));
}

/** Whether the drop zones take a file: PDF, text and Markdown, by name. */
export function acceptedFile(name: string): boolean {
  return /\.(pdf|txt|md)$/i.test(name);
}

export function isPdf(name: string): boolean {
  return /\.pdf$/i.test(name);
}

/** The file's bytes in Base64, converted in slices of 32,768 bytes. */
export async function fileToBase64(file: Blob): Promise<string> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += 32768) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 32768));
  }
  return btoa(binary);
}
