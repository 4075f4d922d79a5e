// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { averageQuality, barHeights, countOf, readStats } from './dashboardStats';

describe('averageQuality', () => {
  it.each([
    [[], '–'],
    [[{ status: 'done', n: 0, avg_quality: 90 }, { status: 'scheduled', n: 0, avg_quality: 50 }], '0.0'],
    [[{ status: 'done', n: 3, avg_quality: 80 }, { status: 'published', n: 1, avg_quality: 60 }], '75.0'],
    [[{ status: 'done', n: 2, avg_quality: null }, { status: 'published', n: 2, avg_quality: 71 }], '35.5'],
    [[{ status: 'done', n: 1 }], '0.0'],
  ])('%j gives %j', (rows, expected) => {
    expect(averageQuality(rows)).toBe(expected);
  });
});

describe('countOf', () => {
  const rows = [
    { status: 'writing', n: 2 },
    { status: 'rewriting', n: 1 },
    { status: 'quality_check', n: 4 },
    { status: 'pending', n: 5 },
  ];
  it.each([
    [['writing', 'quality_check', 'rewriting'], 7],
    [['pending'], 5],
    [['failed'], 0],
  ])('%j counts %j', (statuses, expected) => {
    expect(countOf(rows, ...statuses)).toBe(expected);
  });
});

describe('barHeights', () => {
  it.each([
    [[], []],
    [[{ day: '2024-01-01', total: 0 }], [0]],
    [[{ day: 'a', total: 2 }, { day: 'b', total: 4 }], [50, 100]],
  ])('%j gives %j', (days, expected) => {
    expect(barHeights(days)).toEqual(expected);
  });
});

describe('readStats', () => {
  it.each([
    [null, { briefs: [], articles: [], daily: [], sites: [], waitingOnSite: 0 }],
    [{ briefs: [{ status: 'pending', n: 1 }] }, { briefs: [{ status: 'pending', n: 1 }], articles: [], daily: [], sites: [], waitingOnSite: 0 }],
    [{ briefs: 'x' }, { briefs: [], articles: [], daily: [], sites: [], waitingOnSite: 0 }],
    [{ waiting_on_site: 2 }, { briefs: [], articles: [], daily: [], sites: [], waitingOnSite: 2 }],
  ])('%j reads as %j', (answer, expected) => {
    expect(readStats(answer)).toEqual(expected);
  });
});
