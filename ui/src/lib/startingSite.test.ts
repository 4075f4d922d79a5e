// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { startingSiteId } from './startingSite';

const site = (id: number, article_count: number, pending_count = 0) => ({ id, article_count, pending_count });

describe('startingSiteId', () => {
  it.each([
    ['no sites', [], null],
    ['one empty site', [site(4, 0)], 4],
    ['an empty site before one with articles', [site(1, 0), site(2, 3)], 2],
    ['an empty site before one with briefs only', [site(1, 0), site(2, 0, 5)], 2],
    ['articles count before briefs', [site(1, 0, 9), site(2, 1), site(3, 7)], 2],
    ['every site empty: the first', [site(5, 0), site(6, 0)], 5],
  ])('%s', (_, sites, expected) => {
    expect(startingSiteId(sites)).toBe(expected);
  });
});
