// The site a per-site view opens on before the owner picks one: a view that opened on an empty
// site while another has articles would look as if nothing had been made yet.

import type { SiteListRow } from './records';

type Counted = Pick<SiteListRow, 'id' | 'article_count' | 'pending_count'>;

/** The first site with articles, else the first with briefs waiting, else the first; null for none. */
export function startingSiteId(sites: readonly Counted[]): number | null {
  const withArticles = sites.find((site) => (site.article_count ?? 0) > 0);
  if (withArticles) return withArticles.id;
  const withBriefs = sites.find((site) => (site.pending_count ?? 0) > 0);
  return (withBriefs ?? sites[0])?.id ?? null;
}
