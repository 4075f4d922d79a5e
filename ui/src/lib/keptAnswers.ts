// The last answer of each kept load (see `useCommandData`), by its `keep` name, for this run of
// the page: a view opened again while the app is away starts from it.

export const keptAnswers = new Map<string, unknown>();

/** Forgets the kept answers (tests start from none). */
export function forgetKeptAnswers(): void {
  keptAnswers.clear();
}
