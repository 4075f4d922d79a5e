// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { SAVED_SECRET } from '../../lib/savedSecret';
import { changedValues, keyCanLoad, modelLists } from './settingsForm';

describe('changedValues', () => {
  it.each([
    [{ a: '1', daily_jobs_date: '2024-01-01' }, {}, {}],
    [{ a: '1', daily_jobs_date: '2024-01-01' }, { a: '2' }, { a: '2' }],
    [{ a: '1' }, { a: '1' }, {}],
    [{}, { allow_brief_resend: '0' }, { allow_brief_resend: '0' }],
    [{}, { text_provider: '' }, {}],
    [{ lead_days: '7' }, { lead_days: '', quality_threshold: '80' }, { lead_days: '', quality_threshold: '80' }],
  ])('loaded %j edited %j saves %j', (loaded, edits, expected) => {
    expect(changedValues(loaded, edits)).toEqual(expected);
  });
});

describe('keyCanLoad', () => {
  it.each([
    ['12345678', false],
    ['123456789', true],
    ['  12345678  ', false],
    ['', false],
    [null, false],
    // A saved key is answered as the marker, which is only 8 characters long.
    [SAVED_SECRET, true],
  ])('%j gives %j', (key, expected) => {
    expect(keyCanLoad(key)).toBe(expected);
  });
});

describe('modelLists', () => {
  const fallback = [{ id: 'f', tag: 'x' }];
  it.each([
    [{}, 'chat', { recommended: fallback, all: [] }],
    [{ recommended: [], all: ['a'] }, 'chat', { recommended: fallback, all: ['a'] }],
    [{ recommended: [{ id: 'r', tag: 't' }], all: ['r', 's'] }, 'chat', { recommended: [{ id: 'r', tag: 't' }], all: ['r', 's'] }],
    [{ recommended_image: [{ id: 'i', tag: 't' }], image: ['i', 'j'], all: ['j', 'k'] }, 'image', { recommended: [{ id: 'i', tag: 't' }], all: ['i', 'j', 'k'] }],
  ] as const)('%j for %s gives %j', (answer, kind, expected) => {
    expect(modelLists(answer as never, kind, fallback)).toEqual(expected);
  });
});
