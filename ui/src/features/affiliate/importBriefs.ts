// The briefs of an affiliate import, composed in the view from the selected products: one
// roundup brief per group of products, or one review brief per product, with keywords in the
// site's language.

import type { AffiliateOffer, AffiliateProduct } from './api';

type Words = { review: string; buy: string; compare: string; price: string; best: string; cheap: string; top: string };

const dutch: Words = { review: 'review', buy: 'kopen', compare: 'vergelijken', price: 'prijs', best: 'beste', cheap: 'goedkoop', top: 'top' };

const affiliateWords: Record<string, Words> = {
  nl: dutch,
  en: { review: 'review', buy: 'buy', compare: 'compare', price: 'price', best: 'best', cheap: 'cheap', top: 'top' },
  es: { review: 'resena', buy: 'comprar', compare: 'comparar', price: 'precio', best: 'mejor', cheap: 'barato', top: 'top' },
  de: { review: 'test', buy: 'kaufen', compare: 'vergleich', price: 'preis', best: 'beste', cheap: 'guenstig', top: 'top' },
  fr: { review: 'avis', buy: 'acheter', compare: 'comparatif', price: 'prix', best: 'meilleur', cheap: 'pas cher', top: 'top' },
  pt: { review: 'review', buy: 'comprar', compare: 'comparar', price: 'preco', best: 'melhor', cheap: 'barato', top: 'top' },
  it: { review: 'recensione', buy: 'comprare', compare: 'confronto', price: 'prezzo', best: 'migliore', cheap: 'economico', top: 'top' },
};

export type GroupMode = 'group' | 'single';

/** A brief as the review step edits it. */
export interface PreparedBrief {
  title: string;
  focus_keyword: string;
  secondary_keywords: string[];
  products: AffiliateProduct[];
  blog_category_id: string;
  writing_instructions: string;
  /** Product key → network id → offer. */
  affiliate_links: Record<string, Record<string, AffiliateOffer>>;
}

/** The key by which products are selected and grouped: the EAN, else the title. */
export function productKey(product: AffiliateProduct): string {
  return product.ean || product.title;
}

/** The currency (EUR when empty) and the price with two decimals; "—" without a price. */
export function formatProductPrice(product: { price: number | null; currency?: string | null }): string {
  if (product.price === null || product.price === undefined) return '—';
  return `${product.currency || 'EUR'} ${product.price.toFixed(2)}`;
}

function wordsFor(language: string): Words {
  return affiliateWords[language] ?? dutch;
}

const firstWords = (text: string, n: number) => text.toLowerCase().split(' ').filter(Boolean).slice(0, n).join(' ');

export function composeSecondaryKeywords(
  products: AffiliateProduct[],
  categoryName: string,
  language: string,
  mode: GroupMode,
  focusKeyword: string,
): string[] {
  const w = wordsFor(language);
  const c = categoryName.toLowerCase();
  const focus = focusKeyword.toLowerCase();
  const out: string[] = [];
  const add = (keyword: string) => {
    const k = keyword.trim().toLowerCase();
    if (k && !out.includes(k) && k !== focus) out.push(k);
  };
  if (mode === 'group') {
    add(`${c} ${w.review}`);
    add(`${c} ${w.buy}`);
    add(`${c} ${w.compare}`);
    add(`${c} ${w.price}`);
    const brands: string[] = [];
    for (const p of products) {
      if (p.brand && !brands.includes(p.brand) && brands.length < 2) brands.push(p.brand);
    }
    for (const b of brands) add(`${b.toLowerCase()} ${c}`);
    add(`${w.best} ${c} ${w.cheap}`);
    add(`${c} ${w.top} ${products.length}`);
  } else {
    const first = products[0];
    const p = firstWords(first?.title ?? '', 4);
    const b = (first?.brand ?? '').toLowerCase();
    add(`${p} ${w.review}`);
    if (b) add(`${b} ${c}`);
    add(`${c} ${w.buy}`);
    add(`${c} ${w.price}`);
    add(`${p} ${w.buy}`);
    if (b) add(`${b} ${c} ${w.review}`);
  }
  return out.slice(0, 8);
}

/** The briefs of the selection; composing again replaces every brief and its edits. */
export function composeBriefs(
  selection: AffiliateProduct[],
  mode: GroupMode,
  perArticle: number,
  chosenCategoryName: string | null,
  language: string,
  year: number,
): PreparedBrief[] {
  const w = wordsFor(language);
  const keyed = selection.map((p) => ({ ...p, ean: productKey(p) }));
  const categoryOf = (products: AffiliateProduct[]) => chosenCategoryName || products[0]?.category || 'Products';
  const blank = { blog_category_id: '', writing_instructions: '', affiliate_links: {} };
  if (mode === 'single') {
    return keyed.map((p) => {
      const focus = firstWords(p.title, 5);
      return {
        ...blank,
        title: p.title,
        focus_keyword: focus,
        secondary_keywords: composeSecondaryKeywords([p], categoryOf([p]), language, 'single', focus),
        products: [p],
      };
    });
  }
  const size = Math.max(2, perArticle);
  const briefs: PreparedBrief[] = [];
  for (let i = 0; i < keyed.length; i += size) {
    const chunk = keyed.slice(i, i + size);
    const category = categoryOf(chunk);
    const focus = `${w.best} ${category.toLowerCase()} ${year}`;
    const best = w.best.charAt(0).toUpperCase() + w.best.slice(1);
    briefs.push({
      ...blank,
      title: `Top ${chunk.length} ${best} ${category} ${year}`,
      focus_keyword: focus,
      secondary_keywords: composeSecondaryKeywords(chunk, category, language, 'group', focus),
      products: chunk,
    });
  }
  return briefs;
}

/** The number of alternative links over all products of all briefs. */
export function linkCount(briefs: PreparedBrief[]): number {
  return briefs.reduce(
    (n, b) => n + Object.values(b.affiliate_links).reduce((m, offers) => m + Object.keys(offers).length, 0),
    0,
  );
}
