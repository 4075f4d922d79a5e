// The commands of the affiliate import: the networks, their credentials, the product search and
// the briefs made from the chosen products.

import type { Command, Id, Json, JsonObject, NoArgs } from '../../lib/commandTypes';

/** One credential field of a network: "select" fields carry their options (value → label). */
export interface AffiliateField {
  key: string;
  label: string;
  type: string;
  options?: Record<string, string>;
}

/** A network of `affiliate_providers`. */
export interface AffiliateNetwork {
  id: string;
  label: string;
  signup_url: string;
  fields: AffiliateField[];
  required: string[];
}

/** The answer of `affiliate_site_state`. */
export interface AffiliateSiteState {
  providers: string[];
  masterfeed_provider: string | null;
  credentials: Record<string, Record<string, string>>;
  language: string | null;
}

/** A product of one network, as the search answers it. */
export type AffiliateProduct = {
  ean: string | null;
  title: string;
  description: string;
  price: number | null;
  currency: string;
  image_url: string | null;
  rating: number | null;
  rating_count: number | null;
  brand: string | null;
  category: string | null;
  url: string | null;
  provider: string;
};

export interface AffiliateSearchPage {
  products: AffiliateProduct[];
  total: number;
  refinements: Json[];
}

export interface AffiliateCategory {
  id: string;
  name: string;
  has_children: boolean;
  product_count: Json;
}

/** The buy link of one network for one product. */
export type AffiliateOffer = {
  currency: string;
  price: number | null;
  title?: string;
  url: string;
};

export interface AffiliateCommands {
  affiliate_providers: Command<NoArgs, AffiliateNetwork[]>;
  affiliate_site_state: Command<{ siteId: Id }, AffiliateSiteState>;
  affiliate_save_credentials: Command<{ siteId: Id; provider: string; creds: Record<string, string> }, null>;
  affiliate_validate: Command<{ siteId: Id; provider: string }, { valid: boolean; message: string | null }>;
  affiliate_set_masterfeed: Command<{ siteId: Id; provider: string | null }, null>;
  affiliate_categories: Command<{ siteId: Id; provider: string }, AffiliateCategory[]>;
  affiliate_search: Command<
    { siteId: Id; provider: string; query: string; categoryId: string | null; page: number; pageSize: number },
    AffiliateSearchPage
  >;
  affiliate_find_links: Command<
    { siteId: Id; ean: string; excludeProvider: string },
    Record<string, AffiliateOffer>
  >;
  affiliate_create_briefs: Command<
    { siteId: Id; provider: string; briefs: JsonObject[] },
    { created: number; ids: Id[] }
  >;
}

// Joins the typed list of `call`.
declare module '../../lib/commands' {
  interface Commands extends AffiliateCommands {}
}
